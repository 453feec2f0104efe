/*
 * Tests turning a printer's paper list into sizes in millimetres with the longer side first,
 * driver names cut to 64 units and 16-bit paper codes, and looking a size up in that list. With
 * builds a fake print system with one printer offering the given papers, and replaces the
 * fixture's TPrinter with one on that system, so the TPrinter stays alive while a test holds the
 * returned reference.
 */
#include "PrintingTestSupport.h"
#include "core/formats/PaperSizes.h"
#include "core/printing/Printer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A printer object whose only printer offers the given papers.
class PaperSizesTest : public ::testing::Test {
protected:
    // The reference points into m_printer, so a second call to With leaves any earlier reference
    // dangling.
    TPrinter& With(const QList<TPaper>& papers) {
        auto system = std::make_shared<TFakePrintSystem>();
        TFakePrinter printer;
        printer.Name = u"P"_s;
        printer.Papers = papers;
        system->AddPrinter(printer);
        m_printer = std::make_unique<TPrinter>(system);
        return *m_printer;
    }

    std::unique_ptr<TPrinter> m_printer;
};

struct TSizeCase {
    int WidthTenths;
    int HeightTenths;
    double WidthMM;
    double HeightMM;
};

TEST_F(PaperSizesTest, MillimetresLongerSideFirst) {
    // Sizes are given in tenths of a millimetre. 2100 × 2970 becomes 297 × 210 because the longer
    // side is always put first, and 1020 × 1520 comes out the same as 1520 × 1020.
    const TSizeCase cases[] = {
        {2100, 2970, 297, 210},     {1520, 1020, 152, 102}, {1020, 1520, 152, 102},
        {1016, 1524, 152.4, 101.6}, {1000, 1000, 100, 100},
    };
    QList<TPaper> papers;
    for (const TSizeCase& c : cases)
        papers.append(FakePaper(u"paper"_s, 300, c.WidthTenths, c.HeightTenths));
    const TPaperSizeList list = GetPaperSizes(With(papers));
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.at(qsizetype(i)).WidthMM, cases[i].WidthMM); // exact: the same doubles
        EXPECT_EQ(list.at(qsizetype(i)).HeightMM, cases[i].HeightMM);
    }
}

TEST_F(PaperSizesTest, NamesCodesAndCost) {
    const QString longName(70, u'n');
    const TPaperSizeList list = GetPaperSizes(
        With({FakePaper(u"10x15 Borderless"_s, 256, 1016, 1524), FakePaper(longName, 0x8001, 1000, 1000)}));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).PrinterSizeName, u"10x15 Borderless"_s);
    EXPECT_EQ(list.at(0).PrinterSizeIndex, 256);
    // The 70-unit name keeps its first 64 units. The code 0x8001 is above the positive range of
    // qint16, so it comes back as a negative value.
    EXPECT_EQ(list.at(1).PrinterSizeName, longName.left(64));
    EXPECT_EQ(list.at(1).PrinterSizeIndex, qint16(-32767)); // 0x8001 bit for bit
    EXPECT_EQ(list.at(1).Cost, 0.0L);
}

// Every paper the queue reports is offered, the last one too.
TEST_F(PaperSizesTest, EveryPaperInDriverOrder) {
    // Zero papers gives an empty list, and twenty papers check that the end of the list is
    // reached.
    for (const int count : {0, 1, 20}) {
        SCOPED_TRACE(count);
        QList<TPaper> papers;
        for (int i = 0; i < count; ++i)
            papers.append(FakePaper(u"Paper %1"_s.arg(i), quint16(300 + i), 1000 + 10 * i, 1500));
        const TPaperSizeList list = GetPaperSizes(With(papers));
        ASSERT_EQ(list.size(), count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(list.at(i).PrinterSizeName, u"Paper %1"_s.arg(i));
            EXPECT_EQ(list.at(i).PrinterSizeIndex, 300 + i);
        }
    }
}

TEST_F(PaperSizesTest, FormatsLineForLine) {
    const TPaperFormats formats =
        GetPaperFormats(With({FakePaper(u"A4"_s, 9, 2100, 2970), FakePaper(u"10x15"_s, 256, 1016, 1524)}));
    EXPECT_EQ(formats.Names, (QStringList{u"A4"_s, u"10x15"_s}));
    ASSERT_EQ(formats.Sizes.size(), 2);
    EXPECT_EQ(formats.Sizes.at(0).WidthMM, 297);
    EXPECT_EQ(formats.Sizes.at(0).HeightMM, 210);
    EXPECT_EQ(formats.Sizes.at(1).WidthMM, 152.4);
    EXPECT_EQ(formats.Sizes.at(1).HeightMM, 101.6);
    EXPECT_EQ(PaperFormatSizes(*m_printer).size(), 2);
}

TEST_F(PaperSizesTest, NoPrinterNoPapers) {
    TPrinter printer(std::make_shared<TFakePrintSystem>());
    // With no printer installed, both lists come back empty and nothing is thrown.
    EXPECT_TRUE(GetPaperSizes(printer).isEmpty());
    EXPECT_TRUE(GetPaperFormats(printer).Names.isEmpty());
}

TEST_F(PaperSizesTest, IndexOfFindsTheFirstExactMatch) {
    // "10x15" and its borderless twin are declared opposite ways round. Once the longer side is
    // put first both are 152.4 × 101.6, so the lookup has to settle on the earlier one, index 1.
    const TPaperSizeList list = GetPaperSizes(With({
        FakePaper(u"A4"_s, 9, 2100, 2970),
        FakePaper(u"10x15"_s, 300, 1016, 1524),
        FakePaper(u"10x15 Borderless"_s, 301, 1524, 1016),
    }));
    struct TCase {
        const char* Name;
        double W;
        double H;
        int Expected;
    };
    const TCase cases[] = {
        {"A4", 297, 210, 0},
        {"duplicates: the first", 152.4, 101.6, 1},
        {"wrong way round", 210, 297, -1},
        {"a tenth off", 152.5, 101.6, -1},
        {"absent", 100, 100, -1},
    };
    // Width and height are compared exactly and never swapped, so 210 × 297 and 152.5 × 101.6 both
    // miss.
    for (const TCase& c : cases)
        EXPECT_EQ(IndexOfMPSList(list, c.W, c.H), c.Expected) << c.Name;
    EXPECT_EQ(IndexOfMPSList({}, 297, 210), -1);
}

} // namespace
