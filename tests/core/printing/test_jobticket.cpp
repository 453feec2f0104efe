// Only the printer's own options reach a job from a settings block: the options the queue declares,
// with values it offers. Job-control attributes never come from a block, and what is left out is
// given once for logging.
#include "PrintingTestSupport.h"
#include "core/printing/Printer.h"
#include "core/printing/SettingsBlockOptions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A photo printer whose queue (a hostile PPD, say) also declares job-control keywords as options.
TFakePrinter PrinterDeclaringJobControl() {
    TFakePrinter printer = PhotoPrinter(u"P"_s);
    printer.Options.append(FakeOption(u"job-hold-until"_s, {u"no-hold"_s, u"indefinite"_s}, u"no-hold"_s));
    printer.Options.append(FakeOption(u"number-up"_s, {u"1"_s, u"4"_s}, u"1"_s));
    printer.Options.append(FakeOption(u"page-ranges"_s, {u"1"_s, u"2"_s}, u"1"_s));
    return printer;
}

TEST(JobTicket, OnlyOfferedOptionsWithOfferedValuesPass) {
    auto system = std::make_shared<TFakePrintSystem>();
    system->AddPrinter(PrinterDeclaringJobControl());
    TPrinter printer(system);
    const struct {
        const char* keyword;
        const char* value;
        bool sent; // the ticket carries exactly this entry
    } entries[] = {
        {"cupsInkSet", "Photo", true},           // the queue's own option, a value it offers
        {"job-hold-until", "indefinite", false}, // job control, even where the queue declares it
        {"number-up", "4", false},
        {"page-ranges", "2", false},
        {"job-priority", "100", false},
        {"copies", "99", false},              // the block's copies field decides
        {"media", "iso_a3_297x420mm", false}, // the block's paper decides
        {"orientation-requested", "4", false},
        {"HPExtra", "On", false},              // not an option of this queue
        {"media-type", "transparency", false}, // an option, but not a value it offers
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.keyword);
        TSettingsBlock devMode = printer.DefaultSettingsBlock();
        const QString keyword = QString::fromLatin1(e.keyword), value = QString::fromLatin1(e.value);
        ASSERT_TRUE(devMode.SetPrivateOption(keyword, value));
        const TJobTicket ticket = TPrinter::TicketFor(*printer.CurrentDriver(), devMode);
        EXPECT_EQ(ticket.Options.contains({keyword, value}), e.sent);
        EXPECT_EQ(ticket.Dropped, e.sent ? QStringList() : QStringList{keyword + u'=' + value});
        for (const auto& [sentKeyword, sentValue] : ticket.Options)
            EXPECT_FALSE(SettingsBlockOptions::IsJobControl(sentKeyword)) << sentKeyword.toStdString();
    }
}

TEST(JobTicket, WhatIsLeftOutIsGivenOncePerBlock) {
    auto system = std::make_shared<TFakePrintSystem>();
    system->AddPrinter(PhotoPrinter(u"P"_s));
    system->AddPrinter(PhotoPrinter(u"Q"_s));
    TPrinter printer(system);
    printer.SetPrinterIndex(0);
    ASSERT_TRUE(printer.SettingsBlock().SetPrivateOption(u"job-hold-until"_s, u"indefinite"_s));

    EXPECT_TRUE(printer.TakeDroppedOptions().isEmpty());
    printer.BeginDoc();
    EXPECT_EQ(printer.TakeDroppedOptions(), QStringList{u"job-hold-until=indefinite"_s});
    EXPECT_TRUE(printer.TakeDroppedOptions().isEmpty());
    // The same block for the next pictures, whatever their copies: nothing more to tell.
    printer.SetCopies(3);
    printer.BeginDoc();
    EXPECT_TRUE(printer.TakeDroppedOptions().isEmpty());
    // Another block.
    ASSERT_TRUE(printer.SettingsBlock().SetPrivateOption(u"number-up"_s, u"4"_s));
    printer.BeginDoc();
    EXPECT_EQ(printer.TakeDroppedOptions(), (QStringList{u"job-hold-until=indefinite"_s, u"number-up=4"_s}));
    // The same entries on another printer.
    TSettingsBlock other = printer.SettingsBlock();
    printer.SetPrinter(u"Q"_s, u"Fake Photo Driver"_s, u"fake:"_s, other);
    printer.BeginDoc();
    EXPECT_EQ(printer.TakeDroppedOptions(), (QStringList{u"job-hold-until=indefinite"_s, u"number-up=4"_s}));

    for (const TFakeJob& job : system->Jobs())
        for (const auto& [keyword, value] : job.Ticket.Options)
            EXPECT_FALSE(SettingsBlockOptions::IsJobControl(keyword)) << keyword.toStdString();
}

} // namespace
