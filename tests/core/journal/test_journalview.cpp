// The journal as the history reads it: the search and the range of days bound as values (a search
// text is never part of the query), newest first, the rows in the operator's words, and a reader
// that notices what another connection wrote.
#include "HandMadeJournal.h"
#include "TextPrinting.h"
#include "core/journal/JournalView.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
class JournalView : public testing::Test {
protected:
    QTemporaryDir m_dir;
    QString file() const { return TPrintJournal::FileIn(m_dir.path() + u"/"_s); }

    // The orders and pictures of the rows the filter lets through, as "order/picture".
    QStringList found(const TPrintJournal::TFilter& filter) {
        TPrintJournal journal(file());
        QStringList names;
        for (const TJournalEntry& e : journal.EntriesMatching(filter))
            names << e.Picture.Order + u"/"_s + e.Picture.Picture;
        return names;
    }
};

TEST_F(JournalView, SearchAndDaysNarrowTheRowsNewestFirst) {
    QList<TJournalEntry> entries = HandMade::Entries();
    // Names a search must take literally, and a row written late with an early time.
    entries << HandMade::Row(HandMade::kDay1, "12:00:00", "12_4", "IMG_1.bmp", false, "Alpha", 1, "sent")
            << HandMade::Row(HandMade::kDay1, "12:30:00", "1234", "100%.bmp", false, "Alpha", 1, "sent")
            << HandMade::Row(HandMade::kDay1, "09:00:00", "O'Brien", "x.bmp", false, "Alpha", 1, "sent");
    HandMade::Write(file(), entries);

    const QDate d1 = HandMade::kDay1, d2 = HandMade::kDay2;
    struct TCase {
        const char* search;
        QDate from, to;
        int limit;
        QStringList expected;
    } const cases[] = {
        {"", {}, {}, 3, {u"1004/f.bmp"_s, u"1003/e.bmp"_s, u"1003/d.bmp"_s}},
        {"1002", {}, {}, -1, {u"1002/c.bmp"_s, u"1002/c.bmp"_s}},
        {" 1002 ", {}, {}, -1, {u"1002/c.bmp"_s, u"1002/c.bmp"_s}},
        {"E.BMP", {}, {}, -1, {u"1003/e.bmp"_s}}, // either case
        {"12_", {}, {}, -1, {u"12_4/IMG_1.bmp"_s}},
        {"_", {}, {}, -1, {u"12_4/IMG_1.bmp"_s}},
        {"%", {}, {}, -1, {u"1234/100%.bmp"_s}},
        {"O'Brien", {}, {}, -1, {u"O'Brien/x.bmp"_s}},
        {"' OR 1=1 --", {}, {}, -1, {}},
        {"",
         d1,
         d1,
         -1,
         {u"1234/100%.bmp"_s, u"12_4/IMG_1.bmp"_s, u"1001/b.bmp"_s, u"1001/a.bmp"_s, u"O'Brien/x.bmp"_s}},
        {"1003", d2, d2, -1, {u"1003/e.bmp"_s, u"1003/d.bmp"_s}},
        {"", d2.addDays(1), {}, -1, {u"1004/f.bmp"_s}},
        {"", {}, d1.addDays(-1), -1, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(found(HistoryFilter(QString::fromLatin1(c.search), c.from, c.to, c.limit)), c.expected)
            << c.search << " " << c.from.toString().toStdString() << " " << c.to.toString().toStdString();
}

TEST_F(JournalView, StatePrinterFormatAndOrderNarrowTheRows) {
    HandMade::Write(file(), HandMade::Entries());
    struct TCase {
        const char* state;
        const char* printer;
        const char* format;
        const char* order;
        QStringList expected;
    } const cases[] = {
        {"cancelled", "", "", "", {u"1003/d.bmp"_s}},
        {"sent", "Beta", "", "", {u"1002/c.bmp"_s, u"1002/c.bmp"_s}},
        {"", "Alpha", "15x21", "", {u"1003/e.bmp"_s}},
        {"", "", "", "1001", {u"1001/b.bmp"_s, u"1001/a.bmp"_s}},
        {"", "", "", "100", {}}, // an order is named whole
        {"' OR 1=1 --", "", "", "", {}},
    };
    for (const TCase& c : cases) {
        TPrintJournal::TFilter filter;
        filter.State = QString::fromLatin1(c.state);
        filter.Printer = QString::fromLatin1(c.printer);
        filter.Format = QString::fromLatin1(c.format);
        filter.Order = QString::fromLatin1(c.order);
        EXPECT_EQ(found(filter), c.expected) << c.state << c.printer << c.format << c.order;
    }
    TPrintJournal journal(file());
    EXPECT_EQ(journal.Printers(), (QStringList{u"Alpha"_s, u"Beta"_s}));
    EXPECT_EQ(journal.Formats(), (QStringList{u"10x15"_s, u"15x21"_s}));
}

TEST_F(JournalView, RowsInTheOperatorsWords) {
    EXPECT_EQ(HistoryHeader(), (QStringList{u"Время"_s, u"Заказ"_s, u"Файл"_s, u"Формат"_s, u"Принтер"_s,
                                            u"Копий"_s, u"Состояние"_s, u"Стоимость"_s}));
    EXPECT_EQ(HistoryRow(HandMade::Entries().at(0)),
              (QStringList{u"10.03.2026 10:00:00"_s, u"1001"_s, u"a.bmp"_s, u"10x15"_s, u"Alpha"_s, u"2"_s,
                           u"отправлено"_s, u"25,00"_s}));
    const std::pair<const char*, const char*> states[] = {
        {"sending", "отправляется"}, {"sent", "отправлено"},  {"completed", "напечатано"},
        {"cancelled", "отменено"},   {"aborted", "прервано"}, {"deleted", "удалено"},
        {"test", "без печати"},      {"held", "held"}};
    for (const auto& [state, word] : states)
        EXPECT_EQ(JournalStateText(QString::fromLatin1(state)), QString::fromUtf8(word));
}

TEST_F(JournalView, AReaderNoticesWhatAnotherConnectionWrote) {
    HandMade::Write(file(), HandMade::Entries().mid(0, 1));
    TJournalReader reader;
    reader.SetFileName(file());
    EXPECT_TRUE(reader.Changed()); // never read
    EXPECT_EQ(reader.Read({}).size(), 1);
    EXPECT_EQ(reader.Read({}).size(), 1); // the reader's own opening is settled now
    EXPECT_FALSE(reader.Changed());

    // Another connection, as the engine's or a server's without a window, writes a row.
    {
        TPrintJournal writer(file());
        writer.MarkSent(writer.Begin(HandMade::Entries().at(1)), 7);
    }
    EXPECT_TRUE(reader.Changed());
    EXPECT_EQ(reader.Read({}).size(), 2);
}

TEST_F(JournalView, AReaderWithoutAJournalSaysSoAndTriesAgain) {
    TJournalReader reader;
    EXPECT_THROW(reader.Read({}), TJournalError);
    QFile bad(file());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    reader.SetFileName(file());
    EXPECT_THROW(reader.Read({}), TJournalError);
    ASSERT_TRUE(QFile::remove(file()));
    // A reader never makes the server's journal; it reads the one the server makes.
    EXPECT_THROW(reader.Read({}), TJournalError);
    EXPECT_FALSE(QFile::exists(file()));
    { TPrintJournal made(file()); }
    EXPECT_TRUE(reader.Read({}).isEmpty());
}
} // namespace
