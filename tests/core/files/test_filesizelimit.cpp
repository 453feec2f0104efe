// Store files above their size limit: the size told as the operator reads it, each file told once
// (also when it was refused before anyone listened), and an INI file of the store neither read nor
// written over.
#include "core/files/FileSizeLimit.h"
#include "core/files/IniFile.h"

#include <QFile>
#include <QPair>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(FileSizeLimit, SizesAsTheOperatorReadsThem) {
    const struct {
        qint64 bytes;
        QString text;
    } cases[] = {
        {0, u"0 байт"_s},
        {1023, u"1023 байт"_s},
        {1024, u"1 КБ"_s},
        {1536, u"1,5 КБ"_s},
        {65 * 1024, u"65 КБ"_s},
        {64 * 1024 + 1, u"64 КБ"_s},
        {1024 * 1024 + 1, u"1 МБ"_s},
        {3 * 1024 * 1024 / 2, u"1,5 МБ"_s},
        {2LL * 1024 * 1024 * 1024, u"2 ГБ"_s},
        {5LL * 1024 * 1024 * 1024 * 1024, u"5 ТБ"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(TooLargeLine(u"Data/Formats/10x15/Format.ini"_s, 2LL << 30),
              u"Файл слишком велик (2 ГБ), не прочитан: Data/Formats/10x15/Format.ini"_s);
}

class StoreFileLimit : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetTooLargeReporter([this](const QString& name, qint64 bytes) { m_told.append({name, bytes}); });
    }
    void TearDown() override { SetTooLargeReporter(nullptr); }
    QString Put(const QString& name, const QByteArray& bytes, qint64 size) {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        EXPECT_TRUE(file.resize(size)); // the rest a hole: no disk, zero bytes when read
        return path;
    }

    QTemporaryDir m_dir;
    QList<QPair<QString, qint64>> m_told;
};

TEST_F(StoreFileLimit, AStoreFileAboveAMegabyteIsNotReadNorWrittenAndToldOnce) {
    const QByteArray text = "[Main]\r\nAutoStart=1\r\n";
    const struct {
        const char* name;
        qint64 size;
        bool reads;
    } cases[] = {{"at the limit", kMaxStoreFileBytes, true},
                 {"one byte over", kMaxStoreFileBytes + 1, false},
                 {"two gigabytes", 2LL * 1024 * 1024 * 1024, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_told.clear();
        const QString path = Put(QString::fromLatin1(c.name) + u".ini"_s, text, c.size);
        TIniFile ini(path);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ini.ReadBool(u"Main"_s, u"AutoStart"_s, false), c.reads);
        if (c.reads) {
            EXPECT_TRUE(m_told.isEmpty());
            continue;
        }
        EXPECT_EQ(m_told, (QList<QPair<QString, qint64>>{{path, c.size}}));
        // Writing would put the defaults in place of what it holds: refused, the file as it was.
        EXPECT_THROW(ini.WriteBool(u"Main"_s, u"AutoStart"_s, false), TIniWriteError);
        EXPECT_THROW(ini.EraseSection(u"Main"_s), TIniWriteError);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.size(), c.size);
        EXPECT_EQ(file.read(text.size()), text);
        EXPECT_EQ(m_told.size(), 1);
    }
}

TEST_F(StoreFileLimit, FilesRefusedBeforeAnyoneListensAreToldLater) {
    SetTooLargeReporter(nullptr);
    m_told.clear(); // what earlier tests of this process left untold went to SetUp's reporter
    const QString path = Put(u"early.ini"_s, "[Main]\r\n", kMaxStoreFileBytes * 2);
    EXPECT_TRUE(TIniFile(path).ReadSections().isEmpty());
    EXPECT_TRUE(m_told.isEmpty());
    SetTooLargeReporter([this](const QString& name, qint64 bytes) { m_told.append({name, bytes}); });
    EXPECT_EQ(m_told, (QList<QPair<QString, qint64>>{{path, kMaxStoreFileBytes * 2}}));
    // Grown again: told again with its new size.
    Put(u"early.ini"_s, "[Main]\r\n", kMaxStoreFileBytes * 3);
    EXPECT_TRUE(TIniFile(path).ReadSections().isEmpty());
    EXPECT_EQ(m_told.size(), 2);
    EXPECT_EQ(m_told.last().second, kMaxStoreFileBytes * 3);
}

// Two engines in one process: the one that ends takes away only the reporter it set itself.
TEST_F(StoreFileLimit, OnlyItsOwnerTakesTheReporterAway) {
    int first = 0;
    int second = 0;
    SetTooLargeReporter([&first](const QString&, qint64) { ++first; }, &first);
    SetTooLargeReporter([&second](const QString&, qint64) { ++second; }, &second);
    DropTooLargeReporter(&first);
    EXPECT_TRUE(
        TIniFile(Put(u"second.ini"_s, "[Main]\r\n", kMaxStoreFileBytes + 1)).ReadSections().isEmpty());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    DropTooLargeReporter(&second);
    EXPECT_TRUE(TIniFile(Put(u"none.ini"_s, "[Main]\r\n", kMaxStoreFileBytes + 1)).ReadSections().isEmpty());
    EXPECT_EQ(second, 1);
}

} // namespace
