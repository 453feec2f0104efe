/*
 * Checks two things about paper codes. First, a sheet size in tenths of a millimetre maps to its
 * standard paper number in either orientation, within one tenth on each side, and to 0 otherwise.
 * Second, AssignPaperCodes walks a queue's papers in order. The first paper of each standard size
 * takes that size's number, and every other paper takes a driver code counting up from 256.
 */
#include "core/printing/PaperCodes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One row of the table: a label shown on failure, the sheet's width and height in tenths of a
// millimetre, and the expected number, 0 meaning no standard size.
struct TSizeCase {
    const char* What;
    int WidthTenths;
    int HeightTenths;
    quint16 Code;
};

class StandardPaperCodes : public testing::TestWithParam<TSizeCase> {};

TEST_P(StandardPaperCodes, NumberOfTheSize) {
    const TSizeCase& size = GetParam();
    EXPECT_EQ(StandardPaperCode(size.WidthTenths, size.HeightTenths), size.Code) << size.What;
}

// A size matches only within one tenth on each side: 2160 x 2795 is still Letter, but 2161 x 2794
// and 2098 x 2970 are 0. Photo sizes such as 10x15 and 13x18 have no standard number, and neither
// does 0 x 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StandardPaperCodes,
    testing::Values(TSizeCase{"Letter", 2159, 2794, 1}, TSizeCase{"Letter turned", 2794, 2159, 1},
                    TSizeCase{"Letter a tenth over", 2160, 2795, 1},
                    TSizeCase{"Letter a tenth under", 2158, 2793, 1},
                    TSizeCase{"two tenths off Letter", 2161, 2794, 0}, TSizeCase{"Tabloid", 2794, 4318, 3},
                    TSizeCase{"Ledger is Tabloid turned", 4318, 2794, 3}, TSizeCase{"Legal", 2159, 3556, 5},
                    TSizeCase{"Executive", 1842, 2667, 7}, TSizeCase{"A3", 2970, 4200, 8},
                    TSizeCase{"A4", 2100, 2970, 9}, TSizeCase{"A4 from points", 2099, 2971, 9},
                    TSizeCase{"A4 turned", 2970, 2100, 9}, TSizeCase{"A4 two tenths short", 2098, 2970, 0},
                    TSizeCase{"A5", 1480, 2100, 11}, TSizeCase{"B4 (JIS)", 2570, 3640, 12},
                    TSizeCase{"B5 (JIS)", 1820, 2570, 13}, TSizeCase{"A6", 1050, 1480, 70},
                    TSizeCase{"A2", 4200, 5940, 66}, TSizeCase{"Envelope DL", 1100, 2200, 27},
                    TSizeCase{"Japanese postcard", 1000, 1480, 43},
                    TSizeCase{"10x15 (4x6 in)", 1016, 1524, 0}, TSizeCase{"13x18 (5x7 in)", 1270, 1778, 0},
                    TSizeCase{"nothing", 0, 0, 0}));

TPaper Paper(const QString& name, int width, int height) {
    TPaper paper;
    paper.Name = name;
    paper.WidthTenths = width;
    paper.HeightTenths = height;
    return paper;
}

// Trace: A4 takes 9, A4 Borderless is the same size with 9 taken and gets 256, 10x15 has no number
// and gets 257, Letter takes 1, A4 Landscape is A4 turned and gets 258, 13x18 gets 259, A5 takes
// 11.
TEST(AssignPaperCodes, FirstPaperOfAStandardSizeTakesItsNumberTheRestDriverCodesInOrder) {
    QList<TPaper> papers = {
        Paper(u"A4"_s, 2100, 2970),     Paper(u"A4 Borderless"_s, 2100, 2970), Paper(u"10x15"_s, 1016, 1524),
        Paper(u"Letter"_s, 2159, 2794), Paper(u"A4 Landscape"_s, 2970, 2100),  Paper(u"13x18"_s, 1270, 1778),
        Paper(u"A5"_s, 1480, 2100)};
    AssignPaperCodes(papers);
    QList<quint16> codes;
    for (const TPaper& paper : papers)
        codes.append(paper.Code);
    EXPECT_EQ(codes, (QList<quint16>{9, 256, 257, 1, 258, 259, 11}));
}

// When no paper has a standard size, driver codes still begin at 256, and two papers of one size
// each get their own code.
TEST(AssignPaperCodes, QueueWithoutStandardSizesStartsAt256) {
    QList<TPaper> papers = {Paper(u"10x15"_s, 1016, 1524), Paper(u"10x15 Borderless"_s, 1016, 1524)};
    AssignPaperCodes(papers);
    EXPECT_EQ(papers.at(0).Code, 256);
    EXPECT_EQ(papers.at(1).Code, 257);
}

} // namespace
