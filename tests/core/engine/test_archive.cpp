// Printed pictures kept in the archive: moved in by day and order (never over a kept file), expired by
// days and by size (dates and sizes given by the test), and put back into ToPrint as a new order that
// the journal links to the rows it was printed again from.
#include "TestFolder.h"
#include "core/engine/Archive.h"
#include "core/engine/Reprint.h"
#include "core/files/IniFile.h"
#include "core/journal/PrintJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
const QDate kToday{2026, 12, 16};

void Write(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class ArchiveTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.Made()); }
    // A printed picture waiting in Data/Sent/<folder>/ with its settings file.
    QString printed(const QString& folder, const QString& picture, const QByteArray& pixels = "BMpixels",
                    int copies = 2) {
        const QString from = Path.Data + u"Sent/"_s + folder + u"/"_s;
        Write(from + picture, pixels);
        Write(from + picture + u".ini"_s,
              "[Main]\r\nFormat=10x15\r\nCopies=" + QByteArray::number(copies) + "\r\n");
        return from;
    }
    // A row of the journal for a picture kept in that archive folder.
    qint64 row(const QString& order, const QString& picture, const QString& kept, int copies = 2) {
        TJournalEntry entry;
        entry.Picture = {order, picture, 8, 1000};
        entry.Format = u"10x15"_s;
        entry.Copies = copies;
        const qint64 id = m_journal.Begin(entry);
        m_journal.MarkSent(id, int(id));
        m_journal.MarkCompleted(id);
        if (!kept.isEmpty())
            m_journal.SetArchiveFolder({id}, kept);
        return id;
    }
    QList<TJournalEntry> rows(const QList<qint64>& ids) {
        QList<TJournalEntry> entries;
        for (const qint64 id : ids)
            entries << *m_journal.Entry(id);
        return entries;
    }

    TTestFolder m_folder;
    TPrintJournal m_journal{TPrintJournal::FileIn(Path.Data)};
};

TEST_F(ArchiveTest, APrintedPictureIsKeptByDayAndOrderAndNeverOverAnother) {
    const QString first = printed(u"1"_s, u"1.bmp"_s, "first");
    EXPECT_EQ(Archive::Keep(first, u"1.bmp"_s, u"1234"_s, kToday), u"2026-12-16/1234"_s);
    EXPECT_TRUE(QDir(first).isEmpty());
    const QString kept = Archive::Root() + u"2026-12-16/1234/"_s;
    EXPECT_TRUE(QFileInfo::exists(kept + u"1.bmp.ini"_s));

    // The same order printed again on the same day: a second folder, the first picture untouched.
    const QString second = printed(u"2"_s, u"1.bmp"_s, "second");
    EXPECT_EQ(Archive::Keep(second, u"1.bmp"_s, u"1234"_s, kToday), u"2026-12-16/1234-2"_s);
    QFile kept1(kept + u"1.bmp"_s);
    ASSERT_TRUE(kept1.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept1.readAll(), "first");

    TJournalEntry entry;
    entry.Picture.Picture = u"1.bmp"_s;
    entry.ArchiveFolder = u"2026-12-16/1234-2"_s;
    EXPECT_EQ(Archive::PictureOf(entry), Archive::Root() + u"2026-12-16/1234-2/1.bmp"_s);
    entry.ArchiveFolder = u"2026-12-15/1234"_s; // a day gone from the archive
    EXPECT_EQ(Archive::PictureOf(entry), QString());
    entry.ArchiveFolder.clear(); // printed while nothing was kept
    EXPECT_EQ(Archive::PictureOf(entry), QString());

    // Nothing to keep: the folder says so.
    EXPECT_EQ(Archive::Keep(first, u"9.bmp"_s, u"1234"_s, kToday), QString());
    EXPECT_EQ(Archive::Keep(second, u"1.bmp"_s, u"../x"_s, kToday), QString());
}

TEST_F(ArchiveTest, DaysGoWhenTooOldAndTheOldestWhenTheArchiveIsTooLarge) {
    struct TCase {
        const char* name;
        int keepDays;
        qint64 capBytes;
        QStringList removed; // the days that go, oldest first; "+" marks one gone for the size
    };
    const TCase cases[] = {
        {"a week kept", 7, 1 << 20, {u"2026-12-09"_s}},
        {"nothing kept", 0, 1 << 20, {u"2026-12-09"_s, u"2026-12-10"_s, u"2026-12-15"_s, u"2026-12-16"_s}},
        {"too large", 30, 250, {u"+2026-12-09"_s, u"+2026-12-10"_s}},
        {"both", 7, 150, {u"2026-12-09"_s, u"+2026-12-10"_s, u"+2026-12-15"_s}},
        {"all fits", 30, 1 << 20, {}},
    };
    for (const TCase& c : cases) {
        const QString root = Path.Data + u"Archive-"_s + QString::fromLatin1(c.name) + u"/"_s;
        // 100 bytes a day, the notes folder not a day: never touched.
        for (const QString& day : {u"2026-12-09"_s, u"2026-12-10"_s, u"2026-12-15"_s, u"2026-12-16"_s})
            Write(root + day + u"/1001/1.bmp"_s, QByteArray(100, 'x'));
        Write(root + u"notes/read-me.txt"_s, QByteArray(5000, 'x'));
        QStringList removed;
        for (const TArchiveDayRemoved& day : Archive::Expire(kToday, c.keepDays, c.capBytes, root)) {
            removed << (day.ForSize ? u"+"_s : QString()) + day.Day.toString(Qt::ISODate);
            EXPECT_EQ(day.Bytes, 100) << c.name;
            EXPECT_FALSE(QFileInfo::exists(root + day.Day.toString(Qt::ISODate))) << c.name;
        }
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_TRUE(QFileInfo::exists(root + u"notes/read-me.txt"_s)) << c.name;
    }
    EXPECT_EQ(Archive::RemovedLine({QDate(2026, 12, 9), 3 * 1024 * 1024 / 2, false}, 7, 0),
              u"Из архива удалены отпечатанные заказы за 09.12.2026 (1,5 МБ): хранятся 7 дн."_s);
    EXPECT_EQ(Archive::RemovedLine({QDate(2026, 12, 10), 1024 * 1024, true}, 7, 10LL << 30),
              u"Из архива удалены отпечатанные заказы за 10.12.2026 (1,0 МБ): архив больше 10,0 ГБ"_s);
}

TEST_F(ArchiveTest, AReprintIsANewOrderWhoseRowsLinkTheOriginal) {
    const QString kept = Archive::Keep(printed(u"1"_s, u"1.bmp"_s), u"1.bmp"_s, u"1234"_s, kToday);
    ASSERT_FALSE(kept.isEmpty());
    ASSERT_FALSE(
        Archive::Keep(printed(u"2"_s, u"2.bmp"_s, "BM", 5), u"2.bmp"_s, u"1234"_s, kToday).isEmpty());
    const qint64 one = row(u"1234"_s, u"1.bmp"_s, kept);
    const qint64 two = row(u"1234"_s, u"2.bmp"_s, kept, 5);
    const qint64 gone = row(u"1234"_s, u"3.bmp"_s, QString()); // printed while nothing was kept

    // The copies as the original asked; a picture no more kept is told.
    const TReprint first = PlaceReprint(m_journal, rows({one, two, gone}), 0);
    EXPECT_EQ(first.Order, u"1234_повтор1"_s);
    EXPECT_EQ(first.Pictures, 2);
    EXPECT_EQ(first.Missing, QStringList{u"3.bmp"_s});
    const QString order = Path.ToPrint + u"1234_повтор1/"_s;
    EXPECT_EQ(QDir(order).entryList(QDir::Files, QDir::Name),
              (QStringList{u"1.bmp"_s, u"1.bmp.ini"_s, u"2.bmp"_s, u"2.bmp.ini"_s}));
    EXPECT_EQ(TIniFile(order + u"2.bmp.ini"_s).ReadInteger(u"Main"_s, u"Copies"_s, 0), 5);
    EXPECT_TRUE(QFileInfo::exists(Archive::Root() + kept + u"/1.bmp"_s)); // still kept
    EXPECT_FALSE(QFileInfo::exists(Path.Data + u"Reprint/1234_повтор1"_s));

    // The next one takes the next name, also while the first waits; the asked copies replace the
    // original's.
    const TReprint second = PlaceReprint(m_journal, rows({one}), 3);
    EXPECT_EQ(second.Order, u"1234_повтор2"_s);
    EXPECT_EQ(TIniFile(Path.ToPrint + u"1234_повтор2/1.bmp.ini"_s).ReadInteger(u"Main"_s, u"Copies"_s, 0), 3);
    // A name the journal knows is never taken again, though its folder is gone.
    ASSERT_TRUE(QDir(order).removeRecursively());
    EXPECT_EQ(PlaceReprint(m_journal, rows({two}), 0).Order, u"1234_повтор3"_s);

    // The rows the new orders write link to the row each picture came from.
    TJournalEntry reprinted;
    reprinted.Picture = {u"1234_повтор2"_s, u"1.bmp"_s, 8, 2000};
    EXPECT_EQ(m_journal.Entry(m_journal.Begin(reprinted))->ReprintOf, one);
    reprinted.Picture.Order = u"1235"_s;
    EXPECT_EQ(m_journal.Entry(m_journal.Begin(reprinted))->ReprintOf, 0);

    // Nothing kept at all: refused, nothing placed.
    EXPECT_THROW(PlaceReprint(m_journal, rows({gone}), 0), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(Path.ToPrint + u"1234_повтор4"_s));
}
} // namespace
