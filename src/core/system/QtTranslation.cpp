/*
 * Loads Qt's Russian qtbase translation from Qt's translations folder and installs it on the
 * application.
 */
#include "core/system/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

bool InstallQtTranslation(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Parented to app, so an installed translator lives as long as the application. On failure it
    // is deleted here instead.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        const QByteArray warning =
            (QStringLiteral("Перевод Qt qtbase_ru не найден в ") + folder + QStringLiteral("\n")).toUtf8();
        std::fwrite(warning.constData(), 1, size_t(warning.size()), stderr);
        return false;
    }
    return true;
}
