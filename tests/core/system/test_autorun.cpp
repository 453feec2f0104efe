/*
 * Checks AutoRun, which writes or deletes a desktop autostart entry under
 * $XDG_CONFIG_HOME/autostart. The fixture points XDG_CONFIG_HOME at a fresh temporary folder for
 * each test and puts the old value back afterwards. The entry's file name comes from the program's
 * file name. Exec holds the program path, and Path holds the working folder with a single trailing
 * slash.
 */
#include "core/system/AutoRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class AutoRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old value is saved so TearDown can put it back and later tests see the real
        // environment.
        m_old = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", m_old); }
    // The path where AutoRun is expected to put an entry of the given name.
    QString entry(const QString& name) const { return m_dir.path() + QStringLiteral("/autostart/") + name; }
    static QByteArray read(const QString& path) {
        QFile f(path);
        // A missing file reads as empty, so a check for content fails instead of crashing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
    QByteArray m_old;
};
} // namespace

// The entry starts the program in the folder the server works in, which need not be the program's.
TEST_F(AutoRunTest, TickUntickTickAgain) {
    const QString app = QStringLiteral("/opt/qarn/qarnserver");
    const QString lab = QStringLiteral("/srv/lab");
    AutoRun(app, lab, true);
    EXPECT_EQ(
        read(entry(QStringLiteral("qarnserver.desktop"))),
        QByteArray("[Desktop "
                   "Entry]\nType=Application\nName=qarnserver\nExec=/opt/qarn/qarnserver\nPath=/srv/lab/\n"));
    AutoRun(app, lab, false);
    EXPECT_FALSE(QFileInfo::exists(entry(QStringLiteral("qarnserver.desktop"))));
    AutoRun(app, lab, false); // none there: nothing happens
    // A working folder given with a trailing slash still gives Path=/srv/lab/, with the slash not
    // doubled.
    AutoRun(app, lab + u'/', true);
    EXPECT_EQ(
        read(entry(QStringLiteral("qarnserver.desktop"))),
        QByteArray("[Desktop "
                   "Entry]\nType=Application\nName=qarnserver\nExec=/opt/qarn/qarnserver\nPath=/srv/lab/\n"));
}

TEST_F(AutoRunTest, AnEntryOfAnotherCopyIsKeptWhenTickingAndDeletedWhenUnticking) {
    AutoRun(QStringLiteral("/srv/other/qarnserver"), QStringLiteral("/srv/other"), true);
    const QByteArray other = read(entry(QStringLiteral("qarnserver.desktop")));
    // Both programs map to qarnserver.desktop, so ticking leaves the other copy's entry byte for
    // byte. Unticking deletes the entry no matter which copy wrote it.
    AutoRun(QStringLiteral("/opt/qarn/qarnserver"), QStringLiteral("/srv/lab"), true);
    EXPECT_EQ(read(entry(QStringLiteral("qarnserver.desktop"))), other);
    AutoRun(QStringLiteral("/opt/qarn/qarnserver"), QStringLiteral("/srv/lab"), false);
    EXPECT_FALSE(QFileInfo::exists(entry(QStringLiteral("qarnserver.desktop"))));
}

TEST_F(AutoRunTest, NamesKeepAllButTheLastPartAndPathsAreQuoted) {
    // Only the last extension is dropped: "a.b.c" becomes "a.b.desktop", and a name with no dot
    // keeps its whole name.
    const std::pair<const char*, const char*> names[] = {
        {"/opt/My.Server.exe", "My.Server.desktop"},
        {"/opt/qarnserver", "qarnserver.desktop"},
        {"/opt/a.b.c", "a.b.desktop"},
    };
    for (const auto& [app, name] : names)
        EXPECT_EQ(AutostartEntryPath(QString::fromUtf8(app)), entry(QString::fromUtf8(name))) << app;

    const QString text = AutostartEntryText(QStringLiteral("/home/фото лаб/Qarn \"1\"/run$.bin"),
                                            QStringLiteral("/home/фото лаб/Заказы \"1\""));
    // Exec is put in double quotes, and each inner quote and dollar sign gets two backslashes
    // before it in the file. Path is written raw, with no quotes or escapes. Name is the program's
    // file name without extension, also unescaped.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/home/фото лаб/Qarn \\\\\"1\\\\\"/run\\\\$.bin\"\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nPath=/home/фото лаб/Заказы \"1\"/\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=run$\n")));
}

TEST_F(AutoRunTest, AnUnwritableFolderIsIgnored) {
    QFile blocker(m_dir.filePath(QStringLiteral("autostart")));
    // A plain file named autostart stands where the folder would be, so the folder cannot be
    // created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    EXPECT_NO_THROW(AutoRun(QStringLiteral("/opt/qarnserver"), QStringLiteral("/srv/lab"), true));
    EXPECT_NO_THROW(AutoRun(QStringLiteral("/opt/qarnserver"), QStringLiteral("/srv/lab"), false));
    // Neither call replaced or deleted the blocking file.
    EXPECT_TRUE(QFileInfo(m_dir.filePath(QStringLiteral("autostart"))).isFile());
}

// A program started from the menu works in a folder of its own choosing; its entry starts it there.
TEST_F(AutoRunTest, AnEntryNamesTheWorkingFolderItIsGiven) {
    AutoRun(QStringLiteral("/usr/bin/qarnserver"), QStringLiteral("/home/фото/.local/share/QarnServer"),
            true);
    EXPECT_EQ(read(entry(QStringLiteral("qarnserver.desktop"))),
              QStringLiteral("[Desktop Entry]\nType=Application\nName=qarnserver\nExec=/usr/bin/qarnserver\n"
                             "Path=/home/фото/.local/share/QarnServer/\n")
                  .toUtf8());
}
