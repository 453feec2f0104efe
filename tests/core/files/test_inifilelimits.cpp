// Settings files read with a size limit, and files that are not regular files: never read, never
// waited on, and the reason told.
#include "core/files/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

class IniFileLimitsTest : public ::testing::Test {
protected:
    QString Put(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// "[Main]\r\nFormat=10x15\r\n" padded with a comment line to exactly `size` bytes.
QByteArray SettingsOfSize(qsizetype size) {
    QByteArray text = "[Main]\r\nFormat=10x15\r\n;";
    text += QByteArray(size - text.size() - 2, 'x') + "\r\n";
    return text;
}

TEST_F(IniFileLimitsTest, AFileAboveTheLimitIsNeitherReadNorWritten) {
    constexpr qint64 kLimit = 64 * 1024;
    const struct {
        const char* name;
        qsizetype size;
        bool readable;
    } cases[] = {{"small", 100, true},
                 {"at the limit", kLimit, true},
                 {"one byte over", kLimit + 1, false},
                 {"a megabyte", 1 << 20, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = SettingsOfSize(c.size);
        ASSERT_EQ(bytes.size(), c.size);
        const QString path = Put(u"p.bmp.ini"_s, bytes);
        TIniFile ini(path, kLimit);
        EXPECT_EQ(ini.ReadString(u"Main"_s, u"Format"_s, u"none"_s), c.readable ? u"10x15"_s : u"none"_s);
        EXPECT_EQ(ini.SectionExists(u"Main"_s), c.readable);
        EXPECT_EQ(ini.ReadError(), c.readable ? QString() : u"файл больше 65536 байт"_s);
        if (!c.readable) {
            EXPECT_THROW(ini.WriteString(u"Main"_s, u"Copies"_s, u"2"_s), TIniWriteError);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), bytes);
        }
        // With the limit of every store file (a megabyte) the same file reads.
        EXPECT_EQ(TIniFile(path).ReadString(u"Main"_s, u"Format"_s, u"none"_s), u"10x15"_s);
    }
}

TEST_F(IniFileLimitsTest, WhyAFileCannotBeRead) {
    EXPECT_EQ(TIniFile(m_dir.filePath(u"missing.ini"_s), 100).ReadError(), QString());
    EXPECT_EQ(TIniFile(Put(u"good.ini"_s, "[Main]\r\nCopies=1\r\n")).ReadError(), QString());

    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.ini"_s));
    EXPECT_EQ(TIniFile(m_dir.filePath(u"folder.ini"_s)).ReadError(), u"это папка"_s);

    // A FIFO is not opened for reading in a way that waits for a writer.
    const QString fifo = m_dir.filePath(u"pipe.ini"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const TIniFile pipe(fifo);
    EXPECT_EQ(pipe.ReadError(), u"это не обычный файл"_s);
    EXPECT_EQ(pipe.ReadString(u"Main"_s, u"Format"_s, u"none"_s), u"none"_s);
}

} // namespace
