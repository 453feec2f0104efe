/*
 * Checks that InstallQtTranslation makes Qt's own standard button texts come out in Russian once
 * Qt's Russian translation file is installed.
 */
#include "core/system/QtTranslation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <gtest/gtest.h>

// The Russian window's standard buttons: Qt's translation (qt6-translations-l10n, in scripts/deps.sh)
// turns Qt's own "&Yes" into "&Да" once installed.
TEST(QtTranslationTest, QtsOwnTextsTurnRussian) {
    // Stops early with an install hint, rather than a puzzling text mismatch, when qtbase_ru.qm is
    // absent from Qt's translations folder.
    ASSERT_TRUE(QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                  QStringLiteral("/qtbase_ru.qm")))
        << "Qt's Russian translation is missing: install qt6-translations-l10n (scripts/deps.sh)";
    // QCoreApplication keeps a reference to argc, so it must stay alive as long as app does.
    int argc = 1;
    char name[] = "test_qttranslation";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // Before installing, the lookup returns the source text, so the Russian results below come
    // from InstallQtTranslation alone.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Yes"));
    ASSERT_TRUE(InstallQtTranslation(app));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}
