// The CUPS print system against the private cupsd of the "cups" fixture (tests/cups/CMakeLists.txt):
// the queues of tests/data/ppd, their papers and options, and jobs checked in the scheduler's
// records and in the spooled documents.
#include "CupsJobs.h"
#include "core/printing/CupsPrintSystem.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

// Lets gtest print a QString in failure messages as quoted UTF-8 text instead of raw bytes. It is
// marked maybe_unused because it is static and only picked up when a QString comparison fails.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// The shared readers, with their failures reported to the test.
std::optional<TCupsJobInfo> WaitForJobEndChecked(int id) {
    // The error text is filled in only when the wait fails. The failure is recorded here as
    // non-fatal, and the empty optional is still returned so the caller's ASSERT_TRUE stops the
    // test.
    QString error;
    auto job = WaitForJobEnd(id, &error);
    if (!job)
        ADD_FAILURE() << error.toStdString();
    return job;
}

std::optional<TSpooledDocument> ReadSpooledChecked(int id) {
    QString error;
    auto document = ReadSpooled(id, &error);
    if (!document)
        ADD_FAILURE() << error.toStdString();
    return document;
}

// ---------------------------------------------------------------------------------------------
// Helpers

class CupsTest : public testing::Test {
protected:
    // These variables come from the ctest fixture. A failed ASSERT ends SetUp, so no test body
    // runs against an unset server or spool directory.
    void SetUp() override {
        ASSERT_FALSE(qEnvironmentVariable("CUPS_SERVER").isEmpty())
            << "run through ctest: the \"cups\" fixture gives CUPS_SERVER";
        ASSERT_FALSE(CupsSpoolDir().isEmpty())
            << "run through ctest: the \"cups\" fixture gives QARN_CUPS_SPOOL";
        System = CreateCupsPrintSystem();
        ASSERT_NE(System, nullptr);
    }

    // Uses EXPECT, because ASSERT cannot return a value. Callers must still ASSERT the result is
    // not null before using it.
    std::unique_ptr<IPrinterDriver> Open(const QString& name) {
        auto printer = System->OpenPrinter(name);
        EXPECT_NE(printer, nullptr) << name.toStdString();
        return printer;
    }

    // Made fresh in SetUp for every test, with the default description. IppDescriptionOfAQueue
    // builds its own system instead.
    std::shared_ptr<IPrintSystem> System;
};

// Keeps the driver's order, so the comparisons below also check the order of the papers.
QStringList Names(const QList<TPaper>& papers) {
    QStringList names;
    for (const TPaper& paper : papers)
        names.append(paper.Name);
    return names;
}

QList<int> Codes(const QList<TPaper>& papers) {
    QList<int> codes;
    for (const TPaper& paper : papers)
        codes.append(paper.Code);
    return codes;
}

QStringList Keywords(const QList<TDriverOption>& options) {
    QStringList keywords;
    for (const TDriverOption& option : options)
        keywords.append(option.Keyword);
    return keywords;
}

// Returns a copy of the first option with exactly this keyword, or nullopt. Tests rely on nullopt
// to show a setting is not offered.
std::optional<TDriverOption> Option(const QList<TDriverOption>& options, const QString& keyword) {
    for (const TDriverOption& option : options) {
        if (option.Keyword == keyword)
            return option;
    }
    return std::nullopt;
}

QStringList Values(const TDriverOption& option) {
    QStringList values;
    for (const TOptionChoice& choice : option.Choices)
        values.append(choice.Value);
    return values;
}

QStringList Labels(const TDriverOption& option) {
    QStringList labels;
    for (const TOptionChoice& choice : option.Choices)
        labels.append(choice.Label);
    return labels;
}

// The pointer is into `papers` and is only valid while that list lives. Callers keep the list in a
// local for as long as they use it.
const TPaper* PaperByMedia(const QList<TPaper>& papers, const QString& media) {
    for (const TPaper& paper : papers) {
        if (paper.Media == media)
            return &paper;
    }
    return nullptr;
}

// The colour a test page has at (x, y): red, green and blue quadrants and a gradient in the fourth.

TRgb PatternAt(int x, int y, int width, int height) {
    // The page splits at width/2 and height/2. On 1200 × 1800 the red quadrant ends at x 599 and
    // the split is at y 899/900. In the gradient quadrant, (1000, 1234) gives (232, 210, 77).
    if (y < height / 2)
        return x < width / 2 ? TRgb{255, 0, 0} : TRgb{0, 255, 0};
    if (x < width / 2)
        return TRgb{0, 0, 255};
    return TRgb{static_cast<unsigned char>(x % 256), static_cast<unsigned char>(y % 256), 77};
}

// Sends the pattern in bands of up to 97 rows through a buffer wider than a row.
void WritePattern(IPageSink& page, int rows) {
    const int width = page.Width();
    // Each row is followed by 16 bytes of 0xEE padding. If the sink ignored the stride, those
    // bytes would show up as pixels and break the pattern checks.
    const qsizetype stride = width * 3 + 16;
    constexpr int band = 97;
    std::vector<unsigned char> buffer(static_cast<size_t>(stride * band), 0xEE);
    // Bands of 97 leave a short last band: 1800 rows are 18 full bands (1746 rows) and then 54.
    for (int top = 0; top < rows; top += band) {
        const int count = std::min(band, rows - top);
        for (int r = 0; r < count; ++r) {
            unsigned char* row = buffer.data() + r * stride;
            for (int x = 0; x < width; ++x) {
                const TRgb rgb = PatternAt(x, top + r, width, page.Height());
                row[3 * x] = rgb.R;
                row[3 * x + 1] = rgb.G;
                row[3 * x + 2] = rgb.B;
            }
        }
        // The buffer is reused for each band, with row r of the band standing for page row top +
        // r.
        page.WriteRows(buffer.data(), stride, count);
    }
}

// The reason a call was refused with, as the operator reads it; empty when it was not refused.
QString RefusalOf(const std::function<void()>& call) {
    // Only TPrintError counts as a refusal. Any other exception passes through to the test, and a
    // call that returns normally gives an empty string.
    try {
        call();
    } catch (const TPrintError& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TJobTicket Ticket(const IPrinterDriver& printer, const QString& media, const QString& title) {
    TJobTicket ticket;
    ticket.Title = title;
    const QList<TPaper> papers = printer.Papers();
    // A missing media records a failure but still returns a ticket with a default-constructed
    // paper, so the test goes on and fails where it checks.
    if (const TPaper* paper = PaperByMedia(papers, media))
        ticket.Paper = *paper;
    else
        ADD_FAILURE() << "no paper " << media.toStdString();
    // Resolution comes from the queue's defaults. Tests that need another resolution overwrite
    // both values afterwards.
    ticket.XDpi = printer.DefaultXDpi();
    ticket.YDpi = printer.DefaultYDpi();
    return ticket;
}

// ---------------------------------------------------------------------------------------------
// The printers

TEST_F(CupsTest, ListsTheQueuesInCupsOrderWithTheDefault) {
    // Queue names must come in the scheduler's order, not sorted by the reader.
    EXPECT_EQ(System->PrinterNames(),
              (QStringList{u"Office_Gamma"_s, u"Photo_Alpha"_s, u"Photo_Beta"_s, u"Single_Delta"_s}));
    EXPECT_EQ(System->DefaultPrinterName(), u"Office_Gamma"_s);
}

TEST_F(CupsTest, OpensOnlyInstalledPrintersByTheirExactName) {
    // Names must match exactly: a different case or an empty name opens nothing.
    EXPECT_EQ(System->OpenPrinter(u"No_Such_Printer"_s), nullptr);
    EXPECT_EQ(System->OpenPrinter(u"photo_alpha"_s), nullptr);
    EXPECT_EQ(System->OpenPrinter(QString()), nullptr);
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->DeviceName(), u"Photo_Alpha"_s);
    EXPECT_EQ(printer->DriverName(), u"Qarn Photo Alpha 300dpi"_s);
    EXPECT_EQ(printer->PortName(), u"file:///dev/null"_s);
}

TEST_F(CupsTest, PhotoPrinterPapersComeFromThePpdInItsOrder) {
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TPaper> papers = printer->Papers();
    EXPECT_EQ(Names(papers),
              (QStringList{u"A4"_s, u"10x15"_s, u"10x15 без полей"_s, u"13x18"_s, u"A5"_s, u"20x15"_s}));
    // A4 and A5 keep 9 and 11. Every other paper is numbered from 256 in PPD order.
    EXPECT_EQ(Codes(papers), (QList<int>{9, 256, 257, 258, 11, 259}));
    ASSERT_EQ(papers.size(), 6);
    // Index 1 is the 10x15 paper, the PPD default, not the first paper listed.
    EXPECT_EQ(printer->DefaultPaperIndex(), 1);

    const TPaper& a4 = papers.at(0);
    EXPECT_EQ(a4.Media, u"A4"_s);
    // Sizes are in tenths of a millimetre, so A4's 210 × 297 mm gives 2100 × 2970.
    EXPECT_EQ(a4.WidthTenths, 2100);
    EXPECT_EQ(a4.HeightTenths, 2970);
    // Margins are in hundredths of a millimetre: 8.5 pt × 25.4/72 ≈ 3.00 mm, which gives 300.
    EXPECT_EQ(a4.MarginLeft, 300);   // 8.5 pt
    EXPECT_EQ(a4.MarginBottom, 500); // 14.17 pt
    EXPECT_EQ(a4.MarginRight, 300);
    EXPECT_EQ(a4.MarginTop, 500);

    const TPaper& photo = papers.at(1);
    // Media keeps the PPD's keyword, while Name shows the translated title. 1016 tenths is 101.6
    // mm, which is 4 in.
    EXPECT_EQ(photo.Media, u"4x6"_s);
    EXPECT_EQ(photo.WidthTenths, 1016);
    EXPECT_EQ(photo.HeightTenths, 1524);
    EXPECT_EQ(photo.MarginLeft, 300);
    EXPECT_EQ(photo.MarginTop, 300);

    // The borderless entry has the same size as 4x6. It differs from it only in its media keyword
    // and its zero margins.
    const TPaper& borderless = papers.at(2);
    EXPECT_EQ(borderless.Media, u"4x6.Borderless"_s);
    EXPECT_EQ(borderless.WidthTenths, 1016);
    EXPECT_EQ(borderless.HeightTenths, 1524);
    EXPECT_EQ(borderless.MarginLeft, 0);
    EXPECT_EQ(borderless.MarginBottom, 0);
    EXPECT_EQ(borderless.MarginRight, 0);
    EXPECT_EQ(borderless.MarginTop, 0);

    EXPECT_EQ(papers.at(3).WidthTenths, 1270);
    EXPECT_EQ(papers.at(3).HeightTenths, 1778);
    EXPECT_EQ(papers.at(4).WidthTenths, 1480);
    EXPECT_EQ(papers.at(4).HeightTenths, 2100);

    // Offered only turned round: reported as the queue gives it, wider than high.
    const TPaper& turned = papers.at(5);
    EXPECT_EQ(turned.Media, u"8x6"_s);
    // 8 × 6 in is 203.2 × 152.4 mm, kept as the PPD gives it, with width 2032.
    EXPECT_EQ(turned.WidthTenths, 2032);
    EXPECT_EQ(turned.HeightTenths, 1524);
}

TEST_F(CupsTest, SizesATenthApartStayApartAndSameSizesUnderOtherNamesKeepTheirNames) {
    auto printer = Open(u"Photo_Beta"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TPaper> papers = printer->Papers();
    EXPECT_EQ(Names(papers), (QStringList{u"A4"_s, u"Letter"_s, u"Фото 4x6"_s, u"Фото 10,2x15,25"_s}));
    EXPECT_EQ(Codes(papers), (QList<int>{9, 1, 256, 257}));
    ASSERT_EQ(papers.size(), 4);
    EXPECT_EQ(printer->DefaultPaperIndex(), 0);
    EXPECT_EQ(papers.at(1).WidthTenths, 2159);
    EXPECT_EQ(papers.at(1).HeightTenths, 2794);
    // 36 pt × 25.4/72 = 12.70 mm, which gives 1270 hundredths.
    EXPECT_EQ(papers.at(1).MarginBottom, 1270); // 36 pt
    EXPECT_EQ(papers.at(2).WidthTenths, 1016);
    EXPECT_EQ(papers.at(2).HeightTenths, 1524);
    EXPECT_EQ(papers.at(3).WidthTenths, 1016);
    // 152.5 mm differs from 4x6's 152.4 mm by one tenth, and it is kept as a paper of its own with
    // its own code.
    EXPECT_EQ(papers.at(3).HeightTenths, 1525);
    EXPECT_EQ(papers.at(3).Media, u"102x152.5mm"_s);
}

TEST_F(CupsTest, DuplicatedSizesAreNumberedInDriverOrder) {
    auto printer = Open(u"Office_Gamma"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TPaper> papers = printer->Papers();
    // Both A4-sized papers are listed. The second keeps its own name and gets code 256, while
    // Letter keeps 1.
    EXPECT_EQ(Names(papers), (QStringList{u"A4"_s, u"A4 Borderless"_s, u"Letter"_s}));
    EXPECT_EQ(Codes(papers), (QList<int>{9, 256, 1}));
    ASSERT_EQ(papers.size(), 3);
    EXPECT_EQ(papers.at(1).WidthTenths, 2100);
    EXPECT_EQ(papers.at(1).HeightTenths, 2970);
    EXPECT_EQ(papers.at(1).MarginLeft, 0);
    EXPECT_EQ(papers.at(1).MarginTop, 0);
    // The bordered A4 keeps its 5 mm margin. Only the borderless one has zero.
    EXPECT_EQ(papers.at(0).MarginLeft, 500);
}

TEST_F(CupsTest, QueueWithOnePaper) {
    auto printer = Open(u"Single_Delta"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TPaper> papers = printer->Papers();
    ASSERT_EQ(papers.size(), 1);
    EXPECT_EQ(papers.at(0).Name, u"13x18"_s);
    EXPECT_EQ(papers.at(0).Code, 256);
    EXPECT_EQ(papers.at(0).Media, u"5x7"_s);
    EXPECT_EQ(printer->DefaultPaperIndex(), 0);
    // Nothing but what cupsd says of any queue: a black and white device.
    const QList<TDriverOption> options = printer->Options();
    // Single_Delta's PPD offers no media type. The only option is the colour mode, with monochrome
    // as its sole value.
    EXPECT_FALSE(Option(options, u"MediaType"_s).has_value());
    const auto colour = Option(options, u"print-color-mode"_s);
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(Values(*colour), QStringList{u"monochrome"_s});
    EXPECT_EQ(printer->DefaultXDpi(), 300); // no resolution declared
    EXPECT_EQ(printer->DefaultYDpi(), 300);
}

TEST_F(CupsTest, PpdOptionsWithTheirDefaultsAndNoSettingTwice) {
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TDriverOption> options = printer->Options();
    const QStringList keywords = Keywords(options);
    // Four settings in this order, each appearing once.
    EXPECT_EQ(keywords, (QStringList{u"MediaType"_s, u"cupsPrintQuality"_s, u"printer-resolution"_s,
                                     u"print-color-mode"_s}));

    const auto mediaType = Option(options, u"MediaType"_s);
    ASSERT_TRUE(mediaType.has_value());
    EXPECT_EQ(mediaType->Label, u"Тип бумаги"_s); // the PPD's Russian
    EXPECT_EQ(Values(*mediaType), (QStringList{u"Plain"_s, u"Glossy"_s}));
    EXPECT_EQ(Labels(*mediaType), (QStringList{u"Обычная бумага"_s, u"Глянцевая фотобумага"_s}));
    EXPECT_EQ(mediaType->Default, u"Glossy"_s);

    const auto quality = Option(options, u"cupsPrintQuality"_s);
    ASSERT_TRUE(quality.has_value());
    EXPECT_EQ(Values(*quality), (QStringList{u"Draft"_s, u"Normal"_s, u"High"_s}));
    EXPECT_EQ(Labels(*quality), (QStringList{u"Черновое"_s, u"Обычное"_s, u"Высокое"_s}));
    EXPECT_EQ(quality->Default, u"Normal"_s);

    const auto resolution = Option(options, u"printer-resolution"_s);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(Values(*resolution), QStringList{u"300dpi"_s});
    EXPECT_EQ(Labels(*resolution), QStringList{u"300 dpi"_s});
    EXPECT_EQ(resolution->Default, u"300dpi"_s);

    const auto colour = Option(options, u"print-color-mode"_s);
    ASSERT_TRUE(colour.has_value());
    EXPECT_EQ(Values(*colour), (QStringList{u"monochrome"_s, u"color"_s}));
    // What CUPS adds to any queue, in the program's Russian (CUPS here has none of its own).
    EXPECT_EQ(colour->Label, u"Цветность"_s);
    EXPECT_EQ(Labels(*colour), (QStringList{u"Чёрно-белая"_s, u"Цветная"_s}));
    EXPECT_EQ(colour->Default, u"color"_s);

    EXPECT_EQ(printer->DefaultXDpi(), 300);
    EXPECT_EQ(printer->DefaultYDpi(), 300);
}

TEST_F(CupsTest, ResolutionsAndColourModelFromThePpd) {
    auto printer = Open(u"Photo_Beta"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TDriverOption> options = printer->Options();
    const QStringList keywords = Keywords(options);
    // One printer-resolution and no PPD Resolution keyword: the two describe the same setting and
    // are offered once.
    EXPECT_EQ(keywords.count(u"printer-resolution"_s), 1);
    EXPECT_TRUE(keywords.contains(u"ColorModel"_s));
    EXPECT_FALSE(keywords.contains(u"print-color-mode"_s)); // the same setting as ColorModel
    EXPECT_FALSE(keywords.contains(u"media-type"_s));       // the same setting as MediaType
    EXPECT_FALSE(keywords.contains(u"Resolution"_s));
    const auto resolution = Option(options, u"printer-resolution"_s);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(Values(*resolution), (QStringList{u"600dpi"_s, u"300dpi"_s}));
    EXPECT_EQ(resolution->Default, u"600dpi"_s);
    // The default dpi follows the resolution option's default, 600dpi.
    EXPECT_EQ(printer->DefaultXDpi(), 600);
    EXPECT_EQ(printer->DefaultYDpi(), 600);

    auto office = Open(u"Office_Gamma"_s);
    ASSERT_NE(office, nullptr);
    // Office_Gamma's default resolution is not square: 600 across, 300 down.
    EXPECT_EQ(office->DefaultXDpi(), 600);
    EXPECT_EQ(office->DefaultYDpi(), 300);
}

// Queues without a PPD are described by their IPP attributes alone; the same queue read that way.
TEST_F(CupsTest, IppDescriptionOfAQueue) {
    // A system of its own that reads the same queues through IPP attributes alone. The fixture's
    // System is left out.
    auto system = CreateCupsPrintSystem(TCupsDescription::IppOnly);
    auto printer = system->OpenPrinter(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    const QList<TPaper> papers = printer->Papers();
    ASSERT_EQ(papers.size(), 6);

    const TPaper* photo = PaperByMedia(papers, u"na_index-4x6_4x6in"_s);
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->WidthTenths, 1016);
    EXPECT_EQ(photo->HeightTenths, 1524);
    EXPECT_EQ(photo->MarginLeft, 300);
    EXPECT_GE(photo->Code, 256);
    // Compared by address, so the default index must point at this very 4x6 entry.
    EXPECT_EQ(&papers.at(printer->DefaultPaperIndex()), photo);

    // The borderless variant: same size, no margins, a driver code of its own.
    const TPaper* borderless = nullptr;
    // Any other paper of 4x6 size counts as the borderless one. If there were several, the last
    // would be kept.
    for (const TPaper& paper : papers) {
        if (&paper != photo && paper.WidthTenths == 1016 && paper.HeightTenths == 1524)
            borderless = &paper;
    }
    ASSERT_NE(borderless, nullptr);
    EXPECT_EQ(borderless->MarginLeft + borderless->MarginBottom + borderless->MarginRight +
                  borderless->MarginTop,
              0);
    EXPECT_GE(borderless->Code, 256);
    EXPECT_NE(borderless->Code, photo->Code);

    const TPaper* a4 = PaperByMedia(papers, u"iso_a4_210x297mm"_s);
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(a4->Code, 9);
    EXPECT_EQ(a4->WidthTenths, 2100);
    EXPECT_EQ(a4->MarginTop, 500);
    for (const TPaper& paper : papers)
        EXPECT_FALSE(paper.Name.isEmpty()) << paper.Media.toStdString();

    const QList<TDriverOption> options = printer->Options();
    EXPECT_EQ(Keywords(options), (QStringList{u"media-type"_s, u"print-quality"_s, u"printer-resolution"_s,
                                              u"print-color-mode"_s}));
    const auto quality = Option(options, u"print-quality"_s);
    ASSERT_TRUE(quality.has_value());
    // IPP print-quality values: 3 draft, 4 normal, 5 high. They carry the same Russian labels as
    // the PPD's choices.
    EXPECT_EQ(Values(*quality), (QStringList{u"3"_s, u"4"_s, u"5"_s}));
    EXPECT_EQ(Labels(*quality), (QStringList{u"Черновое"_s, u"Обычное"_s, u"Высокое"_s}));
    EXPECT_EQ(quality->Default, u"4"_s);
    const auto mediaType = Option(options, u"media-type"_s);
    ASSERT_TRUE(mediaType.has_value());
    EXPECT_EQ(Values(*mediaType), (QStringList{u"stationery"_s, u"photographic-glossy"_s}));
    // cupsd names no default media type for a PPD queue (neither media-type-default nor one in
    // media-col-default): the first choice stands.
    EXPECT_EQ(mediaType->Default, u"stationery"_s);
    const auto resolution = Option(options, u"printer-resolution"_s);
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(Values(*resolution), QStringList{u"300dpi"_s});
    EXPECT_EQ(printer->DefaultXDpi(), 300);

    auto beta = system->OpenPrinter(u"Photo_Beta"_s);
    ASSERT_NE(beta, nullptr);
    EXPECT_EQ(beta->DefaultXDpi(), 600);
    const auto betaResolution = Option(beta->Options(), u"printer-resolution"_s);
    ASSERT_TRUE(betaResolution.has_value());
    EXPECT_EQ(Values(*betaResolution), (QStringList{u"600dpi"_s, u"300dpi"_s}));
    // 152.4 and 152.5 mm long: two papers.
    int photoSizes = 0;
    for (const TPaper& paper : beta->Papers()) {
        if (paper.WidthTenths == 1016 && (paper.HeightTenths == 1524 || paper.HeightTenths == 1525))
            photoSizes += paper.HeightTenths;
    }
    // The sum is 3049 only with one paper of each length. Two of either length would give 3048 or
    // 3050, and a third paper would pass 4500.
    EXPECT_EQ(photoSizes, 1524 + 1525);
}

// ---------------------------------------------------------------------------------------------
// Jobs

TEST_F(CupsTest, PrintsAPageThatTheQueueRecordsAndSpoolsAsSent) {
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    TJobTicket ticket = Ticket(*printer, u"4x6.Borderless"_s, u"Заказ 17/Фото 3.jpg"_s);
    ticket.Copies = 2;
    // PPD keywords passed straight through. The scheduler's record below must show them back.
    ticket.Options = {{u"MediaType"_s, u"Glossy"_s}, {u"cupsPrintQuality"_s, u"High"_s}};

    auto job = printer->StartJob(ticket);
    ASSERT_NE(job, nullptr);
    const int id = job->JobId();
    EXPECT_GT(id, 0);
    IPageSink& page = job->Page();
    // The page is 1200 × 1800 pixels, 4 × 6 in at 300 dpi.
    EXPECT_EQ(page.Width(), 1200); // 4 in at 300 dpi
    EXPECT_EQ(page.Height(), 1800);
    WritePattern(page, page.Height());
    job->Finish();

    const auto record = WaitForJobEndChecked(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->State, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(record->Name, u"Заказ 17/Фото 3.jpg"_s);
    EXPECT_EQ(record->Copies, 2);
    EXPECT_EQ(record->Media, u"4x6.Borderless"_s);
    EXPECT_EQ(record->MediaType, u"Glossy"_s);
    EXPECT_EQ(record->PrintQuality, u"High"_s);
    EXPECT_EQ(record->Format, u"image/pwg-raster"_s);

    const auto document = ReadSpooledChecked(id);
    ASSERT_TRUE(document.has_value());
    ASSERT_EQ(document->Headers.size(), 1u);
    const cups_page_header2_t& header = document->Headers.front();
    EXPECT_EQ(header.cupsWidth, 1200u);
    EXPECT_EQ(header.cupsHeight, 1800u);
    EXPECT_EQ(header.HWResolution[0], 300u);
    EXPECT_EQ(header.HWResolution[1], 300u);
    EXPECT_EQ(header.cupsColorSpace, CUPS_CSPACE_SRGB);
    EXPECT_EQ(header.cupsBitsPerPixel, 24u);
    // In points: 4 × 72 = 288 and 6 × 72 = 432.
    EXPECT_EQ(header.PageSize[0], 288u);
    EXPECT_EQ(header.PageSize[1], 432u);
    // The probes sit on both sides of each quadrant boundary (599/600, 899/900), at the far
    // corners, and inside the gradient.
    for (const auto& [x, y] : {std::pair{0, 0},
                               {599, 899},
                               {600, 0},
                               {1199, 899},
                               {0, 900},
                               {599, 1799},
                               {600, 900},
                               {1000, 1234},
                               {1199, 1799},
                               {777, 1500}})
        EXPECT_EQ(PixelAt(*document, x, y), PatternAt(x, y, 1200, 1800)) << "at " << x << "," << y;
}

TEST_F(CupsTest, NonSquareResolutionAndBlankRestOfThePage) {
    auto printer = Open(u"Single_Delta"_s);
    ASSERT_NE(printer, nullptr);
    TJobTicket ticket = Ticket(*printer, u"5x7"_s, u"half page"_s);
    ticket.XDpi = 600;
    ticket.YDpi = 300;
    // Only the option names 600x300; the page size comes from the ticket's XDpi and YDpi.
    ticket.Options = {{u"printer-resolution"_s, u"600x300dpi"_s}};
    auto job = printer->StartJob(ticket);
    ASSERT_NE(job, nullptr);
    const int id = job->JobId();
    // 5 in × 600 = 3000 across and 7 in × 300 = 2100 down.
    EXPECT_EQ(job->Page().Width(), 3000);  // 5 in at 600 dpi
    EXPECT_EQ(job->Page().Height(), 2100); // 7 in at 300 dpi
    WritePattern(job->Page(), 1000);       // the rest stays paper white
    job->Finish();

    const auto record = WaitForJobEndChecked(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->State, IPP_JSTATE_COMPLETED);
    EXPECT_EQ(record->Copies, 1);
    EXPECT_EQ(record->Media, u"5x7"_s);
    const auto document = ReadSpooledChecked(id);
    ASSERT_TRUE(document.has_value());
    ASSERT_EQ(document->Headers.size(), 1u);
    EXPECT_EQ(document->Headers.front().HWResolution[0], 600u);
    EXPECT_EQ(document->Headers.front().HWResolution[1], 300u);
    EXPECT_EQ(PixelAt(*document, 10, 10), (TRgb{255, 0, 0}));
    // The last pixel of the last row written, row 999, must be the pattern and not white.
    EXPECT_EQ(PixelAt(*document, 2999, 999), PatternAt(2999, 999, 3000, 2100));
    // From row 1000 on, nothing was written, and the spooled page must read white.
    EXPECT_EQ(PixelAt(*document, 10, 1000), (TRgb{255, 255, 255}));
    EXPECT_EQ(PixelAt(*document, 2999, 2099), (TRgb{255, 255, 255}));
}

// A failure while the page is drawn: the job is dropped without Finish and must end cancelled, and the
// queue takes the next job.
TEST_F(CupsTest, AJobLeftUnfinishedIsCancelledAndTheNextOneCompletes) {
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    int failedId = 0;
    try {
        // The job is destroyed when the throw leaves this scope, before the catch runs, without
        // Finish ever being called.
        auto job = printer->StartJob(Ticket(*printer, u"4x6"_s, u"fails mid-page"_s));
        // The id is taken before the failure so the job can be looked up afterwards.
        failedId = job->JobId();
        WritePattern(job->Page(), job->Page().Height() / 2);
        throw std::runtime_error("drawing failed");
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "drawing failed");
    }
    ASSERT_GT(failedId, 0);
    const auto failed = WaitForJobEndChecked(failedId);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->State, IPP_JSTATE_CANCELED);

    // A new job on the same printer object after the dropped one.
    auto next = printer->StartJob(Ticket(*printer, u"4x6"_s, u"after the failure"_s));
    const int nextId = next->JobId();
    EXPECT_NE(nextId, failedId);
    WritePattern(next->Page(), next->Page().Height());
    next->Finish();
    const auto completed = WaitForJobEndChecked(nextId);
    ASSERT_TRUE(completed.has_value());
    EXPECT_EQ(completed->State, IPP_JSTATE_COMPLETED);
    const auto document = ReadSpooledChecked(nextId);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->Headers.size(), 1u);
}

TEST_F(CupsTest, CancelBeforeAnyRowAndFinishAfterwardsRefused) {
    auto printer = Open(u"Photo_Beta"_s);
    ASSERT_NE(printer, nullptr);
    auto job = printer->StartJob(Ticket(*printer, u"A4"_s, u"cancelled at once"_s));
    const int id = job->JobId();
    job->Cancel();
    // After Cancel, both Finish and WriteRows are refused with the operator's text, which names
    // the job id.
    EXPECT_EQ(RefusalOf([&] { job->Finish(); }), u"Принтер «Photo_Beta»: задание %1 уже завершено"_s.arg(id));
    // Zero rows with a null buffer is still refused, so the finished state is checked before the
    // arguments are looked at.
    EXPECT_EQ(RefusalOf([&] { job->Page().WriteRows(nullptr, 0, 0); }),
              u"Принтер «Photo_Beta»: задание %1 больше не принимает строки"_s.arg(id));
    // Destroying the cancelled job must not turn it into a completed one.
    job.reset();
    const auto record = WaitForJobEndChecked(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->State, IPP_JSTATE_CANCELED);
}

TEST_F(CupsTest, RowsBeyondThePageAreRefused) {
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    auto job = printer->StartJob(Ticket(*printer, u"4x6"_s, u"too many rows"_s));
    const int id = job->JobId();
    // One row short of the page, so two more rows would make height + 1.
    WritePattern(job->Page(), job->Page().Height() - 1);
    std::vector<unsigned char> rows(size_t(job->Page().Width()) * 3 * 2, 0);
    const int height = job->Page().Height();
    // The two-row write is refused as a whole. The message gives the count it would reach and the
    // page's height.
    EXPECT_EQ(RefusalOf([&] { job->Page().WriteRows(rows.data(), job->Page().Width() * 3, 2); }),
              u"Принтер «Photo_Alpha»: задание %1: строк уже %2, а у страницы их всего %3"_s.arg(id)
                  .arg(height + 1)
                  .arg(height));
    // The overfull job is dropped without Finish and must end cancelled.
    job.reset();
    const auto record = WaitForJobEndChecked(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->State, IPP_JSTATE_CANCELED);
}

TEST_F(CupsTest, AJobOnAPaperWithoutSizeIsRefused) {
    auto printer = Open(u"Photo_Alpha"_s);
    ASSERT_NE(printer, nullptr);
    TJobTicket ticket = Ticket(*printer, u"4x6"_s, u"no paper"_s);
    // A paper with zero width is refused when the job starts, and the message names the paper.
    ticket.Paper.WidthTenths = 0;
    EXPECT_EQ(RefusalOf([&] { printer->StartJob(ticket); }),
              u"Принтер «Photo_Alpha»: у бумаги «%1» не задан размер"_s.arg(ticket.Paper.Name));
    // A fresh ticket restores the paper, so only the zero YDpi is wrong here. The message gives
    // XDpi and the 0.
    ticket = Ticket(*printer, u"4x6"_s, u"no resolution"_s);
    ticket.YDpi = 0;
    EXPECT_EQ(RefusalOf([&] { printer->StartJob(ticket); }),
              u"Принтер «Photo_Alpha»: не задано разрешение печати (%1 x 0 dpi)"_s.arg(ticket.XDpi));
}

} // namespace
