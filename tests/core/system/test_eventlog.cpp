#include "core/system/EventLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
QByteArray ReadAll(const QString& fileName) {
    QFile f(fileName);
    // The marker can never equal expected log content, so a missing file fails the comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(EventLog, TimeStampHasRussianFormAndDropsTheTimeAtMidnight) {
    struct Case {
        QTime time;
        const char* expected;
    };
    // The hour has no leading zero. The time is left out only when the seconds are zero at
    // midnight: 999 milliseconds still drop it, but one second keeps it.
    const Case cases[] = {
        {QTime(7, 5, 9), "15.12.2026 7:05:09"}, {QTime(23, 59, 59), "15.12.2026 23:59:59"},
        {QTime(0, 0, 0), "15.12.2026"},         {QTime(0, 0, 0, 999), "15.12.2026"},
        {QTime(0, 0, 1), "15.12.2026 0:00:01"}, {QTime(0, 1, 0), "15.12.2026 0:01:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogTimeStamp(QDateTime(QDate(2026, 12, 15), c.time)), QString::fromUtf8(c.expected))
            << c.expected;
    EXPECT_EQ(FormatLogLine(QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0)), QStringLiteral("РАБОТАЕТ")),
              QStringLiteral("02.01.2026 10:00:00 > РАБОТАЕТ"));
}

// A name with a line break (or any other control character) stays inside its line: no line can be
// forged by naming a file.
TEST(EventLog, ControlCharactersAreEscapedInEveryLine) {
    const std::pair<QString, QString> cases[] = {
        {u"Отправлено: o/a\nb.bmp"_s, u"Отправлено: o/a\\x0ab.bmp"_s},
        {u"a\r\nb"_s, u"a\\x0d\\x0ab"_s},
        {u"tab\there"_s, u"tab\\x09here"_s},
        {u"esc\x1b[31m"_s, u"esc\\x1b[31m"_s},
        {u"del\x7f"_s, u"del\\x7f"_s},
        {QStringLiteral("c1\u0085next"), u"c1\\x85next"_s},
        {QStringLiteral("ls\u2028ps\u2029"), u"ls\\u2028ps\\u2029"_s},
        {u"Заказ «Ёлка» > 東京 \\ ok"_s, u"Заказ «Ёлка» > 東京 \\ ok"_s},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(EscapedLogText(text), expected) << qPrintable(expected);
        const QString line = FormatLogLine(QDateTime(QDate(2026, 1, 2), QTime(10, 0, 0)), text);
        EXPECT_EQ(line, u"02.01.2026 10:00:00 > "_s + expected);
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << qPrintable(expected);
    }
}

TEST(EventLog, FileGetsEachLineWithCrLfInUtf8AndIsRecreatedWhenDeleted) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("QarnServer.log"));
    AppendLogFile(log, QStringLiteral("первая"));
    AppendLogFile(log, QStringLiteral("printer 東京 > ok"));
    EXPECT_EQ(ReadAll(log), QStringLiteral("первая\r\nprinter 東京 > ok\r\n").toUtf8());

    // Deleting the file between calls makes the next append create it again, holding only the new
    // line.
    ASSERT_TRUE(QFile::remove(log));
    AppendLogFile(log, QStringLiteral("after"));
    EXPECT_EQ(ReadAll(log), QByteArray("after\r\n"));
}

TEST(EventLog, FileFailuresAreIgnored) {
    QTemporaryDir dir;
    // A path below a regular file can never be opened, whoever runs the test.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    // A regular file, so no path below it can ever be opened as a log.
    QFile(blocker).open(QIODevice::WriteOnly);
    EXPECT_NO_THROW(AppendLogFile(blocker + QStringLiteral("/QarnServer.log"), QStringLiteral("x")));
    // A folder given as the log file must be ignored and must not throw.
    EXPECT_NO_THROW(AppendLogFile(dir.path(), QStringLiteral("a folder is no file")));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(QStringLiteral("file")));
}

TEST(EventLog, LimitTextReadsAsWholeNumberOr9999) {
    // Only a whole number counts: "12 " with a trailing space gives 9999. Large values such as
    // 20000 are kept, not capped.
    const std::pair<const char*, int> cases[] = {{"", 9999},    {"5", 5},      {"10", 10},
                                                 {"abc", 9999}, {"12 ", 9999}, {"20000", 20000}};
    for (const auto& [text, limit] : cases)
        EXPECT_EQ(LogLineLimit(QString::fromLatin1(text)), limit) << text;
}
