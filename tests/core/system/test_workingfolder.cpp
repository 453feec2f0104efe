/*
 * Tests EnterMenuWorkingFolder with HOME pointed at a temporary folder. A start from a folder
 * holding QarnServer.ini stays there, and any other start moves into the per-user folder under
 * HOME, creating it. A per-user folder that cannot be made raises TWorkingFolderError and leaves
 * the current folder as it was.
 */
#include "core/system/WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Each case runs with its own home and start folder and gives back the process's home and current
// folder afterwards.
class WorkingFolderTest : public ::testing::Test {
protected:
    // The old HOME and current folder are saved before HOME is replaced, so TearDown can put both
    // back.
    void SetUp() override {
        m_oldHome = qgetenv("HOME");
        m_oldCurrent = QDir::currentPath();
        qputenv("HOME", m_home.path().toUtf8());
    }
    void TearDown() override {
        qputenv("HOME", m_oldHome);
        QDir::setCurrent(m_oldCurrent);
    }
    QString userFolder() const { return m_home.path() + QStringLiteral("/.local/share/QarnServer"); }

    QTemporaryDir m_home;
    QByteArray m_oldHome;
    QString m_oldCurrent;
};

// ASSERT_TRUE only returns from WriteFile, so a failed open marks the test failed without ending
// the calling test.
void WriteFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("[Main]\r\n");
}
} // namespace

TEST_F(WorkingFolderTest, AMenuStartWorksInTheUserFolderUnlessItStartsWhereSettingsAre) {
    struct Case {
        const char* name;
        const char* fileInStart; // made in the start folder first, or nullptr
        bool userFolderExists;   // the user folder is there before the start
        bool staysInStart;
    };
    const Case cases[] = {
        {"an empty folder, first start", nullptr, false, false},
        {"an empty folder, the user folder there", nullptr, true, false},
        {"a folder of another program's files", "ToPrint.txt", false, false},
        {"a log without settings", "QarnServer.log", false, false},
        {"a folder with settings", "QarnServer.ini", false, true},
        {"a folder with settings, the user folder there", "QarnServer.ini", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir start;
        // Clears the user folder left by the previous case, because a move into it creates it and
        // would skew the existence check below.
        QDir(userFolder()).removeRecursively();
        if (c.userFolderExists) {
            ASSERT_TRUE(QDir().mkpath(userFolder()));
        }
        if (c.fileInStart) {
            WriteFile(start.filePath(QString::fromUtf8(c.fileInStart)));
        }
        ASSERT_TRUE(QDir::setCurrent(start.path()));

        EnterMenuWorkingFolder();
        const QString expected = c.staysInStart ? start.path() : userFolder();
        // The canonical path is compared because currentPath reports the resolved folder, which
        // can differ from start.path() when it passes through a symbolic link.
        EXPECT_EQ(QDir::currentPath(), QDir(expected).canonicalPath());
        // Example: a settings file with no user folder beforehand stays in start and leaves the
        // user folder absent.
        EXPECT_EQ(QDir(userFolder()).exists(), c.userFolderExists || !c.staysInStart);
        EXPECT_TRUE(StartedFromMenu());
        // Leaves start before its QTemporaryDir is removed at the end of this iteration.
        QDir::setCurrent(m_oldCurrent);
    }
}

TEST_F(WorkingFolderTest, AUserFolderThatCannotBeMadeIsReportedAndNothingChanges) {
    // A plain file named .local blocks creating .local/share/QarnServer, which forces the error
    // path.
    WriteFile(m_home.filePath(QStringLiteral(".local"))); // a file where a folder must go
    QTemporaryDir start;
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    try {
        EnterMenuWorkingFolder();
        FAIL() << "no error";
    } catch (const TWorkingFolderError& error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Нет доступа к рабочей папке ") + userFolder() +
                                               QStringLiteral(":\n")))
            << error.Message().toStdString();
        // Text must follow the first newline: the reason after the folder name.
        EXPECT_GT(error.Message().size(), error.Message().indexOf(QLatin1Char('\n')) + 1); // the reason
    }
    EXPECT_EQ(QDir::currentPath(), QDir(start.path()).canonicalPath());
}
