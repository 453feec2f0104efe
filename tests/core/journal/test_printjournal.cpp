// The print journal: what counts as sent, a picture known by its order, name, size and time, and rows
// that outlive the process that wrote them.
#include "TextPrinting.h"
#include "core/journal/PrintJournal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {
// A row for `picture` whose format, bill name, cost and printer are the same in every test, so a
// test that reads rows back can compare them with these values; only the picture and the copy
// count vary.
TJournalEntry Entry(const TPictureIdentity& picture, int copies = 1) {
    TJournalEntry entry;
    entry.Picture = picture;
    entry.Format = u"10x15"_s;
    entry.BillName = u"Фото 10x15"_s;
    entry.Cost = 12.5;
    entry.Printer = u"Photo_Alpha"_s;
    entry.Copies = copies;
    return entry;
}

// Each test gets its own temporary folder, so the journal file does not exist when the test starts
// and no rows carry over between tests.
class PrintJournal : public testing::Test {
protected:
    QTemporaryDir m_dir;
    QString file() const { return TPrintJournal::FileIn(m_dir.path() + u"/"_s); }
    // Order, picture name, size in bytes and modified time in milliseconds;
    // AnEarlierJournalGainsTheNewColumns inserts a row with these same four values so that WasSent
    // finds it.
    const TPictureIdentity m_picture{u"1234"_s, u"1.bmp"_s, 1000, 1700000000000};
};

TEST_F(PrintJournal, OnlyTheNewestRowOfAPictureDecides) {
    TPrintJournal journal(file());
    EXPECT_FALSE(journal.WasSent(m_picture));
    // Begin returns the row's id, which MarkSent, MarkCancelled and the other calls take.
    const qint64 first = journal.Begin(Entry(m_picture));
    EXPECT_FALSE(journal.WasSent(m_picture)); // still going out: a killed server prints it again
    // The second argument is kept as the row's CupsJobId, as the reopening test checks with 42.
    journal.MarkSent(first, 17);
    EXPECT_TRUE(journal.WasSent(m_picture));
    // The next part of a picture printed as several jobs failed: it prints again.
    journal.MarkCancelled(journal.Begin(Entry(m_picture)));
    // WasSent looks only at the newest row, so one cancelled part outweighs the earlier sent one.
    EXPECT_FALSE(journal.WasSent(m_picture));
    journal.MarkSent(journal.Begin(Entry(m_picture)), 18);
    EXPECT_TRUE(journal.WasSent(m_picture));
}

TEST_F(PrintJournal, ANewPictureWithAnOldNameIsANewPicture) {
    TPrintJournal journal(file());
    journal.MarkSent(journal.Begin(Entry(m_picture)), 1);
    TPictureIdentity otherOrder = m_picture, otherName = m_picture, otherSize = m_picture,
                     otherTime = m_picture;
    otherOrder.Order = u"1235"_s;
    otherName.Picture = u"2.bmp"_s;
    otherSize.Size += 1;
    otherTime.ModifiedMs += 1;
    // Each of the four fields alone makes another picture; the message shows order and name, which
    // tells the first two cases apart.
    for (const TPictureIdentity& other : {otherOrder, otherName, otherSize, otherTime})
        EXPECT_FALSE(journal.WasSent(other))
            << other.Order.toStdString() << "/" << other.Picture.toStdString();
}

TEST_F(PrintJournal, RowsOutliveTheProcessAndKeepWhatWasWritten) {
    {
        // This journal is destroyed at the end of the block, so the second one opens the file
        // afresh and sees only what was written to it.
        TPrintJournal journal(file());
        journal.MarkSent(journal.Begin(Entry(m_picture, 3)), 42);
    }
    TPrintJournal journal(file());
    EXPECT_TRUE(journal.WasSent(m_picture));
    const QList<TJournalEntry> entries = journal.Entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].Picture.Order, u"1234"_s);
    EXPECT_EQ(entries[0].BillName, u"Фото 10x15"_s);
    EXPECT_DOUBLE_EQ(entries[0].Cost, 12.5);
    EXPECT_EQ(entries[0].Printer, u"Photo_Alpha"_s);
    EXPECT_EQ(entries[0].Copies, 3);
    EXPECT_EQ(entries[0].CupsJobId, 42);
    EXPECT_EQ(entries[0].State, u"sent"_s);
    // Entry() leaves Time unset, so a valid time here was set by the journal.
    EXPECT_TRUE(entries[0].Time.isValid());

    // Written ahead, every commit synced.
    sqlite3* db = nullptr;
    // A second connection straight through SQLite shows the file is an SQLite database whose
    // journal mode, kept in the file, is write-ahead.
    ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// The rows of a picture sent as two jobs name the folder it waits in; they are followed while "sent"
// and leave the list as their jobs end.
TEST_F(PrintJournal, SentRowsAreFollowedUntilTheirJobsEnd) {
    TPrintJournal journal(file());
    const qint64 a = journal.Begin(Entry(m_picture, 9999));
    journal.SetJob(a, 7, u"urn:uuid:a"_s);
    journal.MarkSent(a, 7);
    const qint64 b = journal.Begin(Entry(m_picture, 2001));
    journal.SetJob(b, 8, u"urn:uuid:b"_s);
    journal.MarkSent(b, 8);
    // The folder is named after the first row's id, and both rows name it.
    journal.SetSentFolder({a, b}, QString::number(a));
    // Outstanding lists a before b here, so b is at index 1.
    ASSERT_EQ(journal.Outstanding().size(), 2);
    EXPECT_EQ(journal.Outstanding()[1].CupsJobUuid, u"urn:uuid:b"_s);
    EXPECT_EQ(journal.InSentFolder(QString::number(a)).size(), 2);

    journal.MarkCompleted(a);
    // Completed and aborted both end following, yet the rows stay in their folder with their final
    // states.
    journal.MarkAborted(b);
    EXPECT_TRUE(journal.Outstanding().isEmpty());
    const QList<TJournalEntry> rows = journal.InSentFolder(QString::number(a));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].State, u"completed"_s);
    EXPECT_EQ(rows[1].State, u"aborted"_s);
    EXPECT_FALSE(journal.WasSent(m_picture)); // its newest job did not print
}

// A journal written before jobs had uuids and pictures a folder to wait in opens with both columns.
TEST_F(PrintJournal, AnEarlierJournalGainsTheNewColumns) {
    // Writes the older table by hand, without the uuid, folder, archive and reprint columns, with
    // one sent row with job 42 for m_picture.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file().toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE jobs (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT NOT NULL,"
                           " order_name TEXT NOT NULL, picture TEXT NOT NULL, picture_size INTEGER NOT NULL,"
                           " picture_mtime INTEGER NOT NULL, format TEXT NOT NULL, bill_name TEXT NOT NULL,"
                           " cost REAL NOT NULL, printer TEXT NOT NULL, copies INTEGER NOT NULL,"
                           " cups_job INTEGER NOT NULL DEFAULT 0, state TEXT NOT NULL);"
                           "INSERT INTO jobs VALUES (1, '2026-12-01T10:00:00.000', '1234', '1.bmp', 1000,"
                           " 1700000000000, '10x15', 'Фото', 12.5, 'Photo_Alpha', 1, 42, 'sent');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    // Opening adds the missing columns and keeps the row: it is still outstanding, with an empty
    // uuid.
    TPrintJournal journal(file());
    ASSERT_EQ(journal.Outstanding().size(), 1);
    EXPECT_EQ(journal.Outstanding()[0].CupsJobId, 42);
    EXPECT_TRUE(journal.Outstanding()[0].CupsJobUuid.isEmpty());
    journal.SetJob(1, 42, u"urn:uuid:x"_s);
    journal.SetSentFolder({1}, u"1"_s);
    EXPECT_EQ(journal.InSentFolder(u"1"_s).value(0).CupsJobUuid, u"urn:uuid:x"_s);
    EXPECT_TRUE(journal.WasSent(m_picture));
    journal.SetArchiveFolder({1}, u"2026-12-01/1234"_s);
    EXPECT_EQ(journal.Entry(1)->ArchiveFolder, u"2026-12-01/1234"_s);
    // A row that was not a reprint reads 0 here.
    EXPECT_EQ(journal.Entry(1)->ReprintOf, 0);
    journal.AddReprint(u"1234_повтор1"_s, u"1.bmp"_s, 1);
    // AddReprint makes its order name known to KnowsOrder.
    EXPECT_TRUE(journal.KnowsOrder(u"1234_повтор1"_s));
}

TEST_F(PrintJournal, AFileThatIsNoDatabaseIsAnError) {
    QFile bad(file());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes of one letter, with no SQLite header; opening them must throw TJournalError.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    EXPECT_THROW(TPrintJournal{file()}, TJournalError);
}
} // namespace
