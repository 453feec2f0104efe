// The journal's file: a journal that vanished, is damaged or lost its last rows is refused (never made
// anew or trusted), a fresh start makes one, a file deleted or replaced under the open journal is seen,
// a journal another connection holds makes a write wait and then fail as "busy", and a new journal keeps
// the old file aside.
#include "core/journal/JournalMark.h"
#include "core/journal/NewJournal.h"
#include "core/journal/PrintJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {
TJournalEntry Entry(int n) {
    TJournalEntry entry;
    entry.Picture = {u"order"_s, QString::number(n) + u".bmp"_s, 1000 + n, 1700000000000};
    entry.Format = u"10x15"_s;
    entry.Printer = u"Photo_Alpha"_s;
    entry.Copies = 1;
    return entry;
}

class JournalFile : public testing::Test {
public:
    QTemporaryDir m_dir;
    QString data() const { return m_dir.path() + u"/Data/"_s; }
    QString file() const { return TPrintJournal::FileIn(data()); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(data())); }
    // A journal with that many rows, closed again.
    void writeRows(int rows) {
        TPrintJournal journal(file());
        for (int n = 1; n <= rows; ++n)
            journal.MarkSent(journal.Begin(Entry(n)), n);
    }
    static void put(const QString& name, const QByteArray& bytes) {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    static QByteArray contents(const QString& name) {
        QFile in(name);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // The message of the TJournalError opening the journal throws; empty when it opens.
    QString openingError() const {
        try {
            TPrintJournal journal(file());
            return {};
        } catch (const TJournalError& error) {
            return QString::fromUtf8(error.what());
        }
    }
};

// A journal that existed is never made anew, nor trusted when damaged or short of its rows; the reason
// says which.
TEST_F(JournalFile, AJournalThatExistedIsNeverMadeAnewNorTrustedWhenDamaged) {
    struct Case {
        const char* name;
        std::function<void(JournalFile&)> harm;
        QString reason;
    };
    const Case cases[] = {
        {"deleted", [](JournalFile& t) { ASSERT_TRUE(QFile::remove(t.file())); }, u"пропал"_s},
        {"emptied",
         [](JournalFile& t) {
             ASSERT_TRUE(QFile::remove(t.file()));
             put(t.file(), {});
         },
         u"нет ни одной записи"_s},
        {"header overwritten",
         [](JournalFile& t) {
             QByteArray bytes = contents(t.file());
             bytes.replace(0, 16, QByteArray(16, 'x'));
             put(t.file(), bytes);
         },
         u"повреждён"_s},
        {"cut to half",
         [](JournalFile& t) {
             QFile journal(t.file());
             ASSERT_TRUE(journal.resize(journal.size() / 2));
         },
         u"Журнал печати:"_s},
        {"an older copy", [](JournalFile& t) { TJournalMark(t.file()).Write(1000); },
         u"нет последних записей"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* suffix : {"", "-wal", "-shm", ".mark"})
            QFile::remove(file() + QLatin1StringView(suffix));
        writeRows(100);
        c.harm(*this);
        const QByteArray before = contents(file());
        const QString error = openingError();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        // Refused without a change: the damaged file stays as it was for the operator.
        EXPECT_EQ(contents(file()), before);
    }
}

// Committed rows whose write-ahead log is cut short (a crash image with a truncated -wal) are lost to
// SQLite without a word: the mark tells.
TEST_F(JournalFile, RowsLostWithTheWriteAheadLogAreTold) {
    const QString image = m_dir.path() + u"/Image/"_s;
    ASSERT_TRUE(QDir().mkpath(image));
    {
        TPrintJournal journal(file());
        for (int n = 1; n <= 20; ++n)
            journal.MarkSent(journal.Begin(Entry(n)), n);
        // Copied while open: the rows are in the log, not yet in the database file.
        for (const char* suffix : {"", "-wal", ".mark"})
            ASSERT_TRUE(QFile::copy(file() + QLatin1StringView(suffix),
                                    TPrintJournal::FileIn(image) + QLatin1StringView(suffix)));
    }
    QFile wal(TPrintJournal::FileIn(image) + u"-wal"_s);
    ASSERT_GT(wal.size(), 4096);
    ASSERT_TRUE(wal.resize(wal.size() / 2));
    try {
        TPrintJournal journal(TPrintJournal::FileIn(image));
        FAIL() << "a journal short of its last rows opened";
    } catch (const TJournalError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(u"нет последних записей"_s)) << error.what();
    }
}

// A fresh start makes the journal and its mark; a missing journal while pictures wait in Data/Sent/ is
// a fault, and so is one a reader asks for.
TEST_F(JournalFile, OnlyAFreshStartMakesTheJournal) {
    try {
        TPrintJournal reader(file(), TPrintJournal::TUse::Reading);
        ADD_FAILURE() << "a reader made the journal";
    } catch (const TJournalError&) {
    }
    EXPECT_FALSE(QFile::exists(file()));

    ASSERT_TRUE(QDir().mkpath(data() + u"Sent/17"_s));
    put(data() + u"Sent/17/1.bmp"_s, "BM");
    EXPECT_TRUE(openingError().contains(u"Data/Sent"_s)) << openingError().toStdString();
    EXPECT_FALSE(QFile::exists(file()));

    ASSERT_TRUE(QDir(data() + u"Sent"_s).removeRecursively());
    {
        TPrintJournal journal(file());
        EXPECT_EQ(TJournalMark(file()).Read(), std::optional<qint64>(0));
        EXPECT_EQ(journal.Begin(Entry(1)), 1);
        EXPECT_EQ(journal.Begin(Entry(2)), 2);
    }
    EXPECT_EQ(TJournalMark(file()).Read(), std::optional<qint64>(2));
    EXPECT_TRUE(openingError().isEmpty());
}

// The open journal sees its file deleted or replaced, and writes no row into a file no longer at the
// path.
TEST_F(JournalFile, AFileDeletedOrReplacedUnderTheJournalIsSeen) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "deleted");
        for (const char* suffix : {"", "-wal", "-shm", ".mark"})
            QFile::remove(file() + QLatin1StringView(suffix));
        TPrintJournal journal(file());
        journal.Begin(Entry(1));
        EXPECT_TRUE(journal.StillAtPath());
        const QString aside = file() + u".aside"_s;
        ASSERT_TRUE(QFile::rename(file(), aside));
        if (replace) {
            ASSERT_TRUE(QFile::copy(aside, file()));
        }
        EXPECT_FALSE(journal.StillAtPath());
        EXPECT_THROW(journal.Begin(Entry(2)), TJournalError);
        QFile::remove(aside);
    }
}

// Another connection holding the journal (BEGIN EXCLUSIVE, as the sqlite3 shell or a backup does)
// makes a row wait, then fail as busy, never as another error; the next try after the lock goes through.
TEST_F(JournalFile, AJournalHeldByAnotherConnectionIsBusy) {
    TPrintJournal journal(file());
    journal.Begin(Entry(1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(journal.Begin(Entry(2)), TJournalBusy);
    EXPECT_THROW(journal.ProbeWrite(), TJournalBusy);
    // Reading goes on meanwhile.
    EXPECT_EQ(journal.LastRowId(), 1);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_NO_THROW(journal.ProbeWrite());
    EXPECT_EQ(journal.Begin(Entry(2)), 2);
}

// A new journal keeps the old file with its log and shared memory aside under the day and time (never
// replacing an earlier one), starts empty with its mark at 0, and opens again as a journal that existed.
TEST_F(JournalFile, ANewJournalKeepsTheOldFileAside) {
    writeRows(3);
    put(file() + u"-wal"_s, "log");
    put(file() + u"-shm"_s, "shm");
    const QByteArray old = contents(file());
    const QDateTime now(QDate(2026, 12, 16), QTime(9, 30, 5));
    const QString kept = StartNewJournal(file(), now);
    EXPECT_EQ(kept, file() + u".broken-20261216-093005"_s);
    EXPECT_EQ(contents(kept), old);
    EXPECT_EQ(contents(kept + u"-wal"_s), "log");
    EXPECT_EQ(contents(kept + u"-shm"_s), "shm");
    EXPECT_EQ(TJournalMark(file()).Read(), std::optional<qint64>(0));
    {
        TPrintJournal journal(file());
        EXPECT_EQ(journal.LastRowId(), 0);
    }
    // Within the same second: another name.
    EXPECT_EQ(StartNewJournal(file(), now), file() + u".broken-20261216-093005-2"_s);
    EXPECT_EQ(contents(kept), old);
    // A missing journal: nothing to keep, a new one all the same, even with pictures waiting.
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QDir().mkpath(data() + u"Sent/4"_s));
    put(data() + u"Sent/4/1.bmp"_s, "BM");
    EXPECT_FALSE(openingError().isEmpty());
    EXPECT_EQ(StartNewJournal(file(), now.addSecs(1)), QString());
    EXPECT_TRUE(openingError().isEmpty());
}
} // namespace
