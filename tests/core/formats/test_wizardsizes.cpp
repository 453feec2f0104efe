// The setup wizard's size list: one line per size (papers within half a millimetre are one), every
// name the drivers give it, the printers that have it, borderless papers marked; a new format named
// by its photo size in centimetres.
#include "core/formats/WizardSizes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TPaperSize Paper(const char* name, qint16 code, double longMM, double shortMM, bool borderless = false) {
    TPaperSize paper;
    paper.PrinterSizeName = QString::fromUtf8(name);
    paper.PrinterSizeIndex = code;
    paper.WidthMM = longMM;
    paper.HeightMM = shortMM;
    paper.Borderless = borderless;
    return paper;
}

TEST(WizardSizes, OneLinePerSizeWithEveryNameAndThePrintersThatHaveIt) {
    const QList<TPrinterPapers> printers{
        {0,
         {Paper("4x6", 256, 152.4, 101.6), Paper("A4", 9, 297, 210),
          Paper("4x6 Borderless", 257, 152.4, 101.6, true)}},
        {2, {Paper("10x15", 300, 152.7, 101.8), Paper("13x18", 301, 178, 127)}},
    };
    const QList<TWizardSize> sizes = WizardSizes(printers, {u"Photo_Alpha"_s, u"Photo_Beta"_s});
    ASSERT_EQ(sizes.size(), 3);
    // 0.3 mm apart: one line, both names, both printers, each with its own first paper of the size.
    EXPECT_EQ(sizes[0].Names, (QStringList{u"4x6"_s, u"4x6 Borderless"_s, u"10x15"_s}));
    EXPECT_EQ(sizes[0].Printers, (QStringList{u"Photo_Alpha"_s, u"Photo_Beta"_s}));
    ASSERT_EQ(sizes[0].Papers.size(), 2);
    EXPECT_EQ(sizes[0].Papers[0].PaperSize.PrinterSizeIndex, 256);
    EXPECT_EQ(sizes[0].Papers[1].PrinterIndex, 2);
    EXPECT_EQ(sizes[0].Papers[1].PaperSize.PrinterSizeIndex, 300);
    EXPECT_EQ(sizes[0].Line(),
              u"4x6, 4x6 Borderless, 10x15 — 101,6 × 152,4 мм — Photo_Alpha, Photo_Beta (без полей)"_s);
    EXPECT_EQ(sizes[0].FormatName(), u"10x15"_s);
    EXPECT_EQ(sizes[1].Line(), u"A4 — 210 × 297 мм — Photo_Alpha"_s);
    EXPECT_EQ(sizes[2].Printers, QStringList{u"Photo_Beta"_s});
    EXPECT_EQ(sizes[2].FormatName(), u"13x18"_s);
}

TEST(WizardSizes, AFormatIsNamedByItsPhotoSize) {
    struct TCase {
        double longMM, shortMM;
        const char* name;
    } const cases[] = {
        {152.4, 101.6, "10x15"}, {178, 127, "13x18"},     {203.2, 152.4, "15x20"},   {297, 210, "210x297"},
        {127, 89, "9x13"},       {304.8, 203.2, "20x30"}, {155, 101.6, "101,6x155"}, {216, 152.4, "15x21"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PhotoFormatName(c.longMM, c.shortMM), QString::fromLatin1(c.name))
            << c.longMM << "x" << c.shortMM;
}
} // namespace
