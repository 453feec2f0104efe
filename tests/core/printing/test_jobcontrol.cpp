// A settings block that carries job-control entries (as a hostile .prt may) prints on the real
// scheduler as a normal job: none of its entries reaches the job, the job is released and completes,
// and the job's name is the title made fit for the scheduler.
#include "CupsJobs.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/printing/Printer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <ostream>

using namespace Qt::StringLiterals;

[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The job's attributes of those names that the scheduler recorded, as text.
QStringList JobAttributes(int id, const QList<const char*>& names) {
    ipp_t* response = GetJobAttributes(id);
    QStringList found;
    for (const char* name : names) {
        if (ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO)) {
            char text[256];
            ippAttributeString(attr, text, sizeof text);
            found << QString::fromUtf8(name) + u'=' + QString::fromUtf8(text);
        }
    }
    ippDelete(response);
    return found;
}

TEST(CupsJobControl, ABlockWithJobControlEntriesPrintsAsAPlainJob) {
    ASSERT_FALSE(qEnvironmentVariable("CUPS_SERVER").isEmpty()) << "run through ctest (the \"cups\" fixture)";
    TPrinter printer(CreateCupsPrintSystem());
    const int index = printer.IndexOf(u"Photo_Alpha"_s);
    ASSERT_GE(index, 0);
    printer.SetPrinterIndex(index);
    TSettingsBlock& block = printer.SettingsBlock();
    for (const auto& [keyword, value] : {std::pair{u"job-hold-until"_s, u"indefinite"_s},
                                         {u"number-up"_s, u"4"_s},
                                         {u"page-ranges"_s, u"2"_s},
                                         {u"job-priority"_s, u"100"_s},
                                         {u"MediaType"_s, u"Plain"_s}})
        ASSERT_TRUE(block.SetPrivateOption(keyword, value)) << keyword.toStdString();
    // A title with control characters, longer than a job's name may be.
    printer.Title = u"Заказ\t7\n/"_s + QString(200, u'ж') + u".bmp"_s;

    std::unique_ptr<IPrintJob> job = printer.BeginDoc();
    ASSERT_NE(job, nullptr);
    const int id = job->JobId();
    job->Finish();
    EXPECT_EQ(printer.TakeDroppedOptions(), (QStringList{u"job-hold-until=indefinite"_s, u"number-up=4"_s,
                                                         u"page-ranges=2"_s, u"job-priority=100"_s}));

    QString error;
    const std::optional<TCupsJobInfo> record = WaitForJobEnd(id, &error);
    ASSERT_TRUE(record.has_value()) << error.toStdString();
    EXPECT_EQ(record->State, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(record->MediaType, u"Plain"_s); // the queue's own option still goes
    EXPECT_EQ(JobAttributes(id, {"number-up", "page-ranges"}), QStringList());
    EXPECT_EQ(JobAttributes(id, {"job-priority"}), QStringList{u"job-priority=50"_s});

    const QByteArray name = record->Name.toUtf8();
    EXPECT_EQ(name, CupsJobTitle(printer.Title));
    EXPECT_TRUE(name.startsWith("Заказ?7?/жж"));
    EXPECT_LE(name.size(), 255);
    EXPECT_GE(name.size(), 254);
}

TEST(CupsJobTitle, CutBetweenCharactersWithControlsReplaced) {
    const struct {
        const char* name;
        QString title;
        QByteArray expected;
    } cases[] = {
        {"plain", u"Заказ 17/Фото 3.bmp"_s, "Заказ 17/Фото 3.bmp"},
        {"controls", u"a\tb\r\nc\x1b"_s + QChar(0x7F) + QChar(0x85) + u"d"_s, "a?b??c???d"},
        {"255 bytes stay", QString(255, u'x'), QByteArray(255, 'x')},
        {"256 bytes are cut", QString(256, u'x'), QByteArray(255, 'x')},
        {"cut between two-byte letters", QString(200, u'ж'), QString(127, u'ж').toUtf8()},
        {"cut after one byte", u"x"_s + QString(200, u'ж'), (u"x"_s + QString(127, u'ж')).toUtf8()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CupsJobTitle(c.title), c.expected) << c.name;
}

} // namespace
