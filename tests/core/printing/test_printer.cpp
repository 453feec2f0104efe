/*
 * Drives TPrinter over a fake print system. It covers listing and choosing printers, keeping or
 * replacing the settings block of the current printer, and caching opened drivers until Refresh.
 * It also covers sizing and filling a driver's default block, turning a block into a job ticket
 * and device caps, and starting, failing and cancelling jobs. The fixture installs three photo
 * queues with Beta as the system default, so a fresh TPrinter starts on index 1. Tests edit the
 * block through SettingsBlockOptions, then check the printer's getters and the jobs the fake
 * system records.
 */
#include "PrintingTestSupport.h"
#include "core/printing/PageRaster.h"
#include "core/printing/Printer.h"
#include "core/printing/SettingsBlockOptions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace Opt = SettingsBlockOptions;

namespace {

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(u"Alpha"_s));
        m_system->AddPrinter(PhotoPrinter(u"Beta"_s));
        m_system->AddPrinter(PhotoPrinter(u"Гамма"_s));
        m_system->SetDefaultPrinter(u"Beta"_s);
        m_printer = std::make_unique<TPrinter>(m_system);
    }

    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrinter> m_printer;
};

TEST_F(PrinterTest, ListsAndFindsPrinters) {
    EXPECT_EQ(m_printer->Printers(), (QStringList{u"Alpha"_s, u"Beta"_s, u"Гамма"_s}));
    // Lookup ignores case, Cyrillic letters included; an unknown name gives -1.
    EXPECT_EQ(m_printer->IndexOf(u"beta"_s), 1);
    EXPECT_EQ(m_printer->IndexOf(u"гАММА"_s), 2);
    EXPECT_EQ(m_printer->IndexOf(u"Delta"_s), -1);
}

TEST_F(PrinterTest, StartsOnTheSystemDefault) {
    EXPECT_EQ(m_printer->PrinterIndex(), 1);
    EXPECT_EQ(m_printer->Device(), u"Beta"_s);
    EXPECT_EQ(m_printer->Driver(), u"Fake Photo Driver"_s);
    EXPECT_EQ(m_printer->Port(), u"fake:"_s);

    // Without a system default the first printer is chosen. With no printers at all the index is
    // -1, there is no driver, the block is null with size 0, and BeginDoc throws.
    m_system->SetDefaultPrinter(QString());
    TPrinter noDefault(m_system);
    EXPECT_EQ(noDefault.PrinterIndex(), 0);

    TPrinter empty(std::make_shared<TFakePrintSystem>());
    EXPECT_EQ(empty.PrinterIndex(), -1);
    EXPECT_EQ(empty.CurrentDriver(), nullptr);
    EXPECT_TRUE(empty.SettingsBlock().IsNull());
    EXPECT_EQ(empty.SettingsBlockSize(), 0);
    EXPECT_THROW(empty.BeginDoc(), TPrintError);
}

TEST_F(PrinterTest, AnotherPrinterGetsItsDefaultBlock) {
    // Choosing another printer drops the edited block for that driver's default one, carrying the
    // new device name, so copies fall back to 1.
    m_printer->SetPrinterIndex(0);
    m_printer->SetCopies(3);
    m_printer->SetPrinterIndex(2);
    EXPECT_EQ(m_printer->Device(), u"Гамма"_s);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(),
              TPrinter::DefaultSettingsBlockFor(*m_printer->CurrentDriver()).Bytes());
    EXPECT_EQ(m_printer->SettingsBlock().DeviceName(), u"Гамма"_s);
    EXPECT_EQ(m_printer->Copies(), 1);
    m_printer->SetPrinterIndex(0); // back: its edits are gone too
    EXPECT_EQ(m_printer->Copies(), 1);
}

TEST_F(PrinterTest, SamePrinterKeepsTheEditedBlock) {
    // Choosing the printer that is already current keeps its edited block and copies.
    m_printer->SetPrinterIndex(0);
    m_printer->SetCopies(4);
    Opt::SetLandscape(m_printer->SettingsBlock(), true);
    const QByteArray edited = m_printer->SettingsBlock().Bytes();
    m_printer->SetPrinterIndex(0);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), edited);
    EXPECT_EQ(m_printer->Copies(), 4);
}

TEST_F(PrinterTest, SetPrinterTakesTheGivenBlock) {
    TSettingsBlock stored = TPrinter::DefaultSettingsBlockFor(*m_system->OpenPrinter(u"Alpha"_s));
    Opt::SetPaperCode(stored, 256);
    stored.SetI16(TSettingsBlock::kCopies, 2);
    // The printer is found by name alone, case ignored. The block is taken as it is.
    m_printer->SetPrinter(u"alpha"_s, u"ignored"_s, u"ignored"_s, stored);
    EXPECT_EQ(m_printer->PrinterIndex(), 0);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), stored.Bytes());
    stored.SetI16(TSettingsBlock::kCopies, 9); // the printer owns a copy
    EXPECT_EQ(m_printer->Copies(), 2);
    // The current printer again with another block: the block is replaced.
    m_printer->SetPrinter(u"Alpha"_s, {}, {}, stored);
    EXPECT_EQ(m_printer->Copies(), 9);
    // No block at all: the driver's default one.
    m_printer->SetPrinter(u"Beta"_s, {}, {}, TSettingsBlock());
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), m_printer->DefaultSettingsBlock().Bytes());
}

TEST_F(PrinterTest, UnknownPrinterThrowsAndKeepsState) {
    m_printer->SetPrinterIndex(0);
    m_printer->SetCopies(5);
    const QByteArray before = m_printer->SettingsBlock().Bytes();
    // An unknown name, an index one past the end, and a negative index all throw before anything
    // changes: the index and the block's bytes stay as they were.
    EXPECT_THROW(m_printer->SetPrinter(u"Delta"_s, {}, {}, TSettingsBlock::Create(u"Delta"_s, 1244)),
                 TPrintError);
    EXPECT_THROW(m_printer->SetPrinterIndex(3), TPrintError);
    EXPECT_THROW(m_printer->SetPrinterIndex(-2), TPrintError);
    EXPECT_EQ(m_printer->PrinterIndex(), 0);
    EXPECT_EQ(m_printer->SettingsBlock().Bytes(), before);
}

TEST_F(PrinterTest, DriversAreCachedUntilRefresh) {
    m_printer->SetPrinterIndex(0);
    m_printer->SetCopies(2);
    // OpenCount counts driver opens. Repeated calls to CurrentDriver, DeviceCaps and
    // SettingsBlockSize reuse the driver already opened.
    const int opened = m_system->OpenCount();
    for (int i = 0; i < 3; ++i) {
        m_printer->CurrentDriver();
        m_printer->DeviceCaps();
        m_printer->SettingsBlockSize();
    }
    EXPECT_EQ(m_system->OpenCount(), opened);

    // A refresh reads the list anew; the current printer stays current with its block.
    m_system->AddPrinter(PhotoPrinter(u"Delta"_s));
    // The printer list is read only on Refresh, so a queue added to the system stays unknown until
    // then.
    EXPECT_EQ(m_printer->IndexOf(u"Delta"_s), -1);
    m_printer->Refresh();
    EXPECT_EQ(m_printer->IndexOf(u"Delta"_s), 3);
    EXPECT_EQ(m_printer->Device(), u"Alpha"_s);
    EXPECT_EQ(m_printer->Copies(), 2);
    // After Refresh the driver is opened exactly once more, while the current printer and its
    // edited copies survive.
    m_printer->CurrentDriver();
    EXPECT_EQ(m_system->OpenCount(), opened + 1);

    // The current printer removed: the default one takes its place.
    m_system->RemovePrinter(u"Alpha"_s);
    m_printer->Refresh();
    EXPECT_EQ(m_printer->Device(), u"Beta"_s);
    EXPECT_EQ(m_printer->Copies(), 1);
}

TEST_F(PrinterTest, CopiesFromTheBlock) {
    // SetCopies writes the copies field and sets DM_COPIES. Copies never reads below 1, and a
    // value without the DM_COPIES flag does not count.
    m_printer->SetCopies(7);
    EXPECT_EQ(m_printer->SettingsBlock().Copies(), 7);
    EXPECT_TRUE(m_printer->SettingsBlock().Has(TSettingsBlock::DM_COPIES));
    m_printer->SetCopies(0);
    EXPECT_EQ(m_printer->Copies(), 1);
    m_printer->SettingsBlock().SetI16(TSettingsBlock::kCopies, 6);
    m_printer->SettingsBlock().SetFields(0);
    EXPECT_EQ(m_printer->Copies(), 1); // not flagged
}

// SettingsBlockSizeFor: twice what the defaults take as entries, in 256-byte granules, at least 1024.
TEST(SettingsBlockSize, FollowsTheDriversDefaults) {
    struct TCase {
        const char* Name;
        QList<TDriverOption> Options;
        int PrivateSize;
        int Expected;
    };
    const QString keyword510(510, u'k');
    // Expected sizes are the 220-byte public part plus a private area. The first two cases fit in
    // the 1024-byte minimum. The long keyword needs 513 bytes, twice is 1026, rounded up to five
    // 256-byte granules, 1280. With PrivateSize 980 the result is 220 + 980 = 1200.
    const TCase cases[] = {
        {"no options", {}, -1, 220 + 1024},
        {"photo options", PhotoPrinter(u"P"_s).Options, -1, 220 + 1024},
        // 1 + 510 + 1 + 0 + 1 = 513 bytes, twice = 1026: five granules
        {"long defaults", {FakeOption(keyword510, {}, QString())}, -1, 220 + 1280},
        {"driver's own size", PhotoPrinter(u"P"_s).Options, 980, 1200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePrintSystem system;
        TFakePrinter printer;
        printer.Name = u"P"_s;
        printer.Options = c.Options;
        printer.PrivateSize = c.PrivateSize;
        system.AddPrinter(printer);
        const auto driver = system.OpenPrinter(u"P"_s);
        EXPECT_EQ(TPrinter::SettingsBlockSizeFor(*driver), c.Expected);
        // The default block is built at exactly the size SettingsBlockSizeFor reports.
        EXPECT_EQ(TPrinter::DefaultSettingsBlockFor(*driver).Size(), c.Expected);
    }
}

TEST_F(PrinterTest, DefaultBlockHoldsTheDriversDefaults) {
    // DefaultPaper 1 picks the queue's second paper, whose code is 256, as the PaperSize
    // expectation below shows.
    m_system->UpdatePrinter(u"Alpha"_s, [](TFakePrinter& p) { p.DefaultPaper = 1; });
    const auto driver = m_system->OpenPrinter(u"Alpha"_s);
    const TSettingsBlock devMode = TPrinter::DefaultSettingsBlockFor(*driver);
    EXPECT_EQ(devMode.DeviceName(), u"Alpha"_s);
    // kSize holds the 220-byte public part; kDriverExtra holds the rest of the block, whatever the
    // private size.
    EXPECT_EQ(devMode.U16(TSettingsBlock::kSize), 220);
    EXPECT_EQ(devMode.U16(TSettingsBlock::kDriverExtra), devMode.Size() - 220);
    const quint32 required =
        TSettingsBlock::DM_ORIENTATION | TSettingsBlock::DM_PAPERSIZE | TSettingsBlock::DM_COPIES;
    EXPECT_EQ(devMode.Fields() & required, required);
    EXPECT_EQ(devMode.Orientation(), TSettingsBlock::DMORIENT_PORTRAIT);
    EXPECT_EQ(devMode.PaperSize(), 256);
    EXPECT_EQ(devMode.Copies(), 1);
    // Every option of the driver reads back its default through Opt::Value, whether it is stored
    // in a public field or as a private entry.
    for (const TDriverOption& option : driver->Options())
        EXPECT_EQ(Opt::Value(*driver, devMode, option.Keyword), option.Default)
            << option.Keyword.toStdString();
    // The defaults are recorded in the block, not only implied by it.
    EXPECT_EQ(devMode.PrivateOption(u"cupsInkSet"_s), u"Std"_s);
    EXPECT_EQ(devMode.PrivateOption(u"print-quality"_s), u"4"_s); // dmPrintQuality holds 300 dpi
    EXPECT_EQ(devMode.PrintQuality(), 300);
    EXPECT_EQ(devMode.Color(), TSettingsBlock::DMCOLOR_COLOR);
}

TEST_F(PrinterTest, TicketCarriesTheBlock) {
    m_printer->SetPrinterIndex(0);
    TSettingsBlock& devMode = m_printer->SettingsBlock();
    m_printer->SetCopies(3);
    // The paper's own entry ("media") names it for the ticket's paper, never as an option of its own.
    Opt::SetPaper(devMode, m_printer->CurrentDriver()->Papers().at(1));
    ASSERT_TRUE(
        Opt::SetValue(*m_printer->CurrentDriver(), devMode, u"media-type"_s, u"photographic-glossy"_s));
    ASSERT_TRUE(Opt::SetValue(*m_printer->CurrentDriver(), devMode, u"print-quality"_s, u"5"_s));
    ASSERT_TRUE(devMode.SetPrivateOption(u"HPExtra"_s, u"On"_s));  // not an option of this queue
    ASSERT_TRUE(devMode.SetPrivateOption(u"PageSize"_s, u"A4"_s)); // the paper decides the media
    ASSERT_TRUE(devMode.SetPrivateOption(u"copies"_s, u"8"_s));

    // Copies come from the block's copies field, 3, not the private copies entry. The DPI follows
    // from print quality and resolution. The options keep the order shown. Entries that are not
    // options of this queue, or that a public field decides, go to Dropped as keyword=value.
    const TJobTicket ticket = TPrinter::TicketFor(*m_printer->CurrentDriver(), devMode);
    EXPECT_EQ(ticket.Copies, 3);
    EXPECT_EQ(ticket.Paper.Code, 256);
    EXPECT_EQ(ticket.Paper.Media, u"na_index-4x6_4x6in_borderless"_s);
    EXPECT_EQ(ticket.XDpi, 300);
    EXPECT_EQ(ticket.YDpi, 300);
    const QList<QPair<QString, QString>> expected = {
        {u"print-quality"_s, u"5"_s},        {u"printer-resolution"_s, u"300dpi"_s},
        {u"print-color-mode"_s, u"color"_s}, {u"media-type"_s, u"photographic-glossy"_s},
        {u"cupsInkSet"_s, u"Std"_s},
    };
    EXPECT_EQ(ticket.Options, expected);
    EXPECT_EQ(ticket.Dropped, (QStringList{u"HPExtra=On"_s, u"PageSize=A4"_s, u"copies=8"_s}));
}

// Copies count only with DM_COPIES set. A value below 1, here -2, gives 1.
TEST_F(PrinterTest, TicketCopiesNeedTheFlag) {
    TSettingsBlock devMode = m_printer->DefaultSettingsBlock();
    devMode.SetI16(TSettingsBlock::kCopies, 4);
    devMode.SetFields(devMode.Fields() & ~TSettingsBlock::DM_COPIES);
    EXPECT_EQ(TPrinter::TicketFor(*m_printer->CurrentDriver(), devMode).Copies, 1);
    devMode.SetFields(devMode.Fields() | TSettingsBlock::DM_COPIES);
    EXPECT_EQ(TPrinter::TicketFor(*m_printer->CurrentDriver(), devMode).Copies, 4);
    devMode.SetI16(TSettingsBlock::kCopies, -2);
    EXPECT_EQ(TPrinter::TicketFor(*m_printer->CurrentDriver(), devMode).Copies, 1);
}

// Device caps in both orientations. Sheet margins left 3, top 5, right 4, bottom 6 mm. A landscape
// page is the sheet turned counter-clockwise onto it: page left = sheet bottom, page top = sheet left.
struct TCapsCase {
    const char* Name;
    TPaper Paper;
    QString Resolution;
    bool Landscape;
    TDeviceCaps Expected;
};

// An A4 sheet, code 9, with margins in hundredths of a millimetre: 300 is 3 mm. The four margins
// differ so each case shows which sheet edge lands where.
TPaper MarginPaper() {
    TPaper paper = FakePaper(u"A4"_s, 9, 2100, 2970);
    paper.MarginLeft = 300;
    paper.MarginTop = 500;
    paper.MarginRight = 400;
    paper.MarginBottom = 600;
    return paper;
}

TEST(DeviceCaps, PortraitAndLandscape) {
    // The sheet in whole pixels, the fraction cut as in the raster libcups sends: at 600 dpi 2100
    // tenths = 4960.6 -> 4960, 2970 -> 7015.7 -> 7015; at 300 dpi 2100 -> 2480. Margins to the nearest
    // pixel: 70.9 -> 71, 118.1 -> 118, 94.5 -> 94, 141.7 -> 142; at 300 dpi 35.4 -> 35, 47.2 -> 47.
    const TCapsCase cases[] = {
        {"A4 portrait 600 dpi",
         MarginPaper(),
         u"600dpi"_s,
         false,
         {600, 600, 4960, 7015, 71, 118, 4795, 6755, false}},
        {"A4 landscape 600 dpi",
         MarginPaper(),
         u"600dpi"_s,
         true,
         {600, 600, 7015, 4960, 142, 71, 6755, 4795, true}},
        {"A4 portrait 300x600 dpi",
         MarginPaper(),
         u"300x600dpi"_s,
         false,
         {300, 600, 2480, 7015, 35, 118, 2398, 6755, false}},
        {"A4 landscape 300x600 dpi",
         MarginPaper(),
         u"300x600dpi"_s,
         true,
         {600, 300, 7015, 2480, 142, 35, 6755, 2398, true}},
        {"borderless portrait",
         FakePaper(u"10x15"_s, 9, 1016, 1524),
         u"300dpi"_s,
         false,
         {300, 300, 1200, 1800, 0, 0, 1200, 1800, false}},
        {"borderless landscape",
         FakePaper(u"10x15"_s, 9, 1016, 1524),
         u"300dpi"_s,
         true,
         {300, 300, 1800, 1200, 0, 0, 1800, 1200, true}},
    };
    for (const TCapsCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePrintSystem system;
        TFakePrinter printer = PhotoPrinter(u"P"_s);
        printer.Papers = {c.Paper};
        system.AddPrinter(printer);
        const auto driver = system.OpenPrinter(u"P"_s);
        TSettingsBlock devMode = TPrinter::DefaultSettingsBlockFor(*driver);
        ASSERT_TRUE(Opt::SetValue(*driver, devMode, u"printer-resolution"_s, c.Resolution));
        Opt::SetLandscape(devMode, c.Landscape);
        // Portrait 600 dpi: printable width 4960 - 71 - 94 = 4795, height 7015 - 118 - 142 = 6755.
        // Landscape swaps sizes and DPI. The X offset becomes the sheet's bottom margin, 142, and
        // the Y offset the sheet's left, 71. Borderless 10x15 at 300 dpi: 1016 tenths is 1200
        // pixels, 1524 is 1800, no margins.
        const TDeviceCaps caps = TPrinter::CapsFor(*driver, devMode);
        const TDeviceCaps& e = c.Expected;
        EXPECT_EQ(caps.LogPixelsX, e.LogPixelsX);
        EXPECT_EQ(caps.LogPixelsY, e.LogPixelsY);
        EXPECT_EQ(caps.PhysicalWidth, e.PhysicalWidth);
        EXPECT_EQ(caps.PhysicalHeight, e.PhysicalHeight);
        EXPECT_EQ(caps.PhysicalOffsetX, e.PhysicalOffsetX);
        EXPECT_EQ(caps.PhysicalOffsetY, e.PhysicalOffsetY);
        EXPECT_EQ(caps.HorzRes, e.HorzRes);
        EXPECT_EQ(caps.VertRes, e.VertRes);
        EXPECT_EQ(caps.Landscape, e.Landscape);
    }
}

TEST_F(PrinterTest, PageSizeOfTheCurrentPrinter) {
    // At 300 dpi 2970 tenths is 3507.8, cut to 3507. Subtracting 35 pixels per side gives the
    // printable size; landscape swaps width and height.
    m_printer->SetPrinterIndex(0); // A4 with 3 mm margins at 300 dpi: 2480 x 3507, margins 35
    EXPECT_EQ(m_printer->PageWidth(), 2480 - 70);
    EXPECT_EQ(m_printer->PageHeight(), 3507 - 70);
    EXPECT_FALSE(m_printer->Landscape());
    Opt::SetLandscape(m_printer->SettingsBlock(), true);
    EXPECT_EQ(m_printer->PageWidth(), 3507 - 70);
    EXPECT_TRUE(m_printer->Landscape());
}

// The printable region's top-left corner of a landscape page, drawn at the physical offset, lands on
// the sheet at the sheet's own left and bottom margins.
TEST(DeviceCaps, LandscapeOffsetsMatchTheRasterRotation) {
    TFakePrintSystem system;
    TFakePrinter fake = PhotoPrinter(u"P"_s);
    fake.Papers = {MarginPaper()};
    system.AddPrinter(fake);
    const auto driver = system.OpenPrinter(u"P"_s);
    TSettingsBlock devMode = TPrinter::DefaultSettingsBlockFor(*driver);
    Opt::SetLandscape(devMode, true);
    const TDeviceCaps caps = TPrinter::CapsFor(*driver, devMode);

    QImage page(caps.PhysicalWidth, caps.PhysicalHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    page.setPixel(caps.PhysicalOffsetX, caps.PhysicalOffsetY, qRgb(255, 0, 0));
    // Red marks the printable area's top-left and blue its bottom-right, both in page coordinates.
    const int right = caps.PhysicalOffsetX + caps.HorzRes - 1;
    const int bottom = caps.PhysicalOffsetY + caps.VertRes - 1;
    page.setPixel(right, bottom, qRgb(0, 0, 255));

    std::unique_ptr<IPrintJob> job = driver->StartJob(TPrinter::TicketFor(*driver, devMode));
    WritePageImage(job->Page(), page, true);
    job->Finish();
    const QImage sheet = system.Jobs().at(0).Sheet;
    // At 300 dpi the margins 3, 5, 4 and 6 mm round to 35, 59, 47 and 71 pixels.
    const int left = 35; // 3 mm at 300 dpi, to the nearest pixel
    const int bottomMargin = 71;
    const int top = 59;
    const int rightMargin = 47;
    // The landscape page is turned onto the sheet, so the sheet is as wide as the page is tall.
    ASSERT_EQ(sheet.width(), caps.PhysicalHeight);
    // Page pixel (x, y) goes to sheet pixel (y, height - 1 - x). The red offset (71, 35) lands 35
    // from the left and 71 above the bottom.
    EXPECT_EQ(sheet.pixel(left, sheet.height() - 1 - bottomMargin), qRgb(255, 0, 0));
    EXPECT_EQ(sheet.pixel(sheet.width() - 1 - rightMargin, top), qRgb(0, 0, 255));
}

TEST_F(PrinterTest, BeginDocStartsAJobWithTheTicket) {
    // Index 2 is Гамма. Its default paper is A4, code 9.
    m_printer->SetPrinterIndex(2);
    m_printer->Title = u"Order 12/1.bmp"_s;
    m_printer->SetCopies(2);
    std::unique_ptr<IPrintJob> job = m_printer->BeginDoc();
    ASSERT_TRUE(job);
    const TFakeJob recorded = m_system->Jobs().at(0);
    EXPECT_EQ(recorded.Printer, u"Гамма"_s);
    EXPECT_EQ(recorded.Ticket.Title, u"Order 12/1.bmp"_s);
    EXPECT_EQ(recorded.Ticket.Copies, 2);
    EXPECT_EQ(recorded.Ticket.Paper.Code, 9);
    // The job's page sink is the whole sheet at 300 dpi, 2480 x 3507, not the printable area.
    EXPECT_EQ(job->Page().Width(), 2480);
    EXPECT_EQ(job->Page().Height(), 3507);
}

// Settings naming a paper the queue took out start no job: not on the default paper, not on any other.
TEST_F(PrinterTest, APaperThatIsGoneStartsNoJob) {
    m_printer->SetPrinterIndex(0);
    // The settings name the queue's second paper; CheckPaper accepts it while the queue still
    // offers it.
    Opt::SetPaper(m_printer->SettingsBlock(), m_printer->CurrentDriver()->Papers().at(1));
    EXPECT_NO_THROW(m_printer->CheckPaper());
    m_system->UpdatePrinter(u"Alpha"_s, [](TFakePrinter& p) { p.Papers.removeAt(1); });
    // Once the queue drops that paper, CheckPaper throws, and BeginDoc throws before any job is
    // recorded.
    EXPECT_THROW(m_printer->CheckPaper(), TPrintError);
    EXPECT_THROW(m_printer->BeginDoc(), TPrintError);
    EXPECT_TRUE(m_system->Jobs().isEmpty());
}

TEST_F(PrinterTest, RefusedJobThrows) {
    // The fake refuses the job, so BeginDoc throws and the system records nothing.
    m_system->UpdatePrinter(u"Beta"_s, [](TFakePrinter& p) { p.RefuseJobs = true; });
    EXPECT_THROW(m_printer->BeginDoc(), TPrintError);
    EXPECT_TRUE(m_system->Jobs().isEmpty());
}

// A job that fails on its way is cancelled, never reported as printed.
TEST_F(PrinterTest, FailedPagesCancelTheJob) {
    struct TCase {
        const char* Name;
        int FailWriteRowsCall;
        bool FailFinish;
        bool Finished;
    };
    const TCase cases[] = {
        {"write fails", 2, false, false},
        {"finish fails", 0, true, false},
        {"all well", 0, false, true},
    };
    // Each case gets a fresh system with one queue, which the printer starts on. The failing cases
    // expect the exception to escape, Cancelled set and exactly one cancel call. The clean case
    // expects Finished and no cancel.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto system = std::make_shared<TFakePrintSystem>();
        TFakePrinter fake = PhotoPrinter(u"P"_s);
        fake.FailWriteRowsCall = c.FailWriteRowsCall;
        fake.FailFinish = c.FailFinish;
        system->AddPrinter(fake);
        TPrinter printer(system);
        const TDeviceCaps caps = printer.DeviceCaps();
        QImage page(caps.PhysicalWidth, caps.PhysicalHeight, QImage::Format_RGB32);
        page.fill(Qt::white);
        bool threw = false;
        try {
            std::unique_ptr<IPrintJob> job = printer.BeginDoc();
            WritePageImage(job->Page(), page, false);
            job->Finish();
        } catch (const TPrintError&) {
            threw = true;
        }
        // The job is recorded even when it fails, because BeginDoc succeeded before the failure.
        const TFakeJob recorded = system->Jobs().at(0);
        EXPECT_EQ(threw, !c.Finished);
        EXPECT_EQ(recorded.Finished, c.Finished);
        EXPECT_EQ(recorded.Cancelled, !c.Finished);
        EXPECT_EQ(recorded.CancelCalls, c.Finished ? 0 : 1);
    }
}

TEST(GlobalPrinter, UsesTheInstalledSystem) {
    auto system = std::make_shared<TFakePrintSystem>();
    system->AddPrinter(PhotoPrinter(u"Installed"_s));
    // SetPrintSystem installs the system behind the single object Printer() returns. Its current
    // printer follows the installed system's list.
    SetPrintSystem(system);
    TPrinter& printer = Printer();
    EXPECT_EQ(printer.Device(), u"Installed"_s);
    // Installing another system keeps the object (and references to it) and shows the new printers.
    auto other = std::make_shared<TFakePrintSystem>();
    other->AddPrinter(PhotoPrinter(u"Other"_s));
    SetPrintSystem(other);
    EXPECT_EQ(&Printer(), &printer);
    EXPECT_EQ(printer.Device(), u"Other"_s);
    // Leaves an empty system installed, so the global printer ends with no printers.
    SetPrintSystem(std::make_shared<TFakePrintSystem>());
}

} // namespace
