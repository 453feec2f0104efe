/*
 * Checks how SettingsBlockOptions maps a driver's offered options and papers onto a settings block
 * and reads them back. A write goes to a public field with its dmFields flag when the value has a
 * field form, and otherwise to a private key=value entry. Only values the driver offers are taken,
 * and a refused write leaves the block byte for byte as it was. A read prefers a flagged field
 * with an offered value, then a private entry with an offered value, then the option's default.
 * print-quality and printer-resolution share dmPrintQuality, and papers are matched by their media
 * keyword when the block names one, otherwise by code.
 */
#include "PrintingTestSupport.h"
#include "core/printing/SettingsBlock.h"
#include "core/printing/SettingsBlockOptions.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
namespace Opt = SettingsBlockOptions;

namespace {

// Each test gets a fresh fake system with two queues: Photo, built by PhotoPrinter, and Plain,
// which is given only a name and a 360x720 resolution.
class SettingsBlockOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_system.AddPrinter(PhotoPrinter(u"Photo"_s));
        TFakePrinter plain;
        plain.Name = u"Plain"_s;
        plain.XDpi = 360;
        plain.YDpi = 720;
        m_system.AddPrinter(plain);
        // Both printers are added before their drivers are opened. The ASSERT ends the test early
        // if either is missing, since every test dereferences both.
        m_driver = m_system.OpenPrinter(u"Photo"_s);
        m_plain = m_system.OpenPrinter(u"Plain"_s);
        ASSERT_TRUE(m_driver && m_plain);
    }
    // A 1244-byte block has a 1024-byte private part, so private writes in these tests do not run
    // out of room.
    TSettingsBlock Block() const { return TSettingsBlock::Create(u"Photo"_s, 1244); }

    TFakePrintSystem m_system;
    std::unique_ptr<IPrinterDriver> m_driver;
    std::unique_ptr<IPrinterDriver> m_plain;
};

// Where a value lands: a public field (offset, value, flag) or the private part.
struct TStoreCase {
    QString Keyword;
    QString Value;
    int Offset;        // -1: private part
    qint32 FieldValue; // the 16-bit field, or the 32-bit one for media-type
    quint32 Flags;
};

TEST_F(SettingsBlockOptionsTest, EachKeywordRoundTrips) {
    // Flags is the exact dmFields after one write on a fresh block, so an extra flag also fails.
    // Quality 3, 4 and 5 map to the DMRES constants. A resolution puts its x value in
    // dmPrintQuality and adds DM_YRESOLUTION. Media types are numbered from 256 in the driver's
    // order. cupsInkSet has no field, so it lands in the private part with no flag.
    const TStoreCase cases[] = {
        {u"print-quality"_s, u"3"_s, TSettingsBlock::kPrintQuality, TSettingsBlock::DMRES_DRAFT,
         TSettingsBlock::DM_PRINTQUALITY},
        {u"print-quality"_s, u"4"_s, TSettingsBlock::kPrintQuality, TSettingsBlock::DMRES_MEDIUM,
         TSettingsBlock::DM_PRINTQUALITY},
        {u"print-quality"_s, u"5"_s, TSettingsBlock::kPrintQuality, TSettingsBlock::DMRES_HIGH,
         TSettingsBlock::DM_PRINTQUALITY},
        {u"printer-resolution"_s, u"600dpi"_s, TSettingsBlock::kPrintQuality, 600,
         TSettingsBlock::DM_PRINTQUALITY | TSettingsBlock::DM_YRESOLUTION},
        {u"printer-resolution"_s, u"300x600dpi"_s, TSettingsBlock::kPrintQuality, 300,
         TSettingsBlock::DM_PRINTQUALITY | TSettingsBlock::DM_YRESOLUTION},
        {u"print-color-mode"_s, u"monochrome"_s, TSettingsBlock::kColor, TSettingsBlock::DMCOLOR_MONOCHROME,
         TSettingsBlock::DM_COLOR},
        {u"print-color-mode"_s, u"color"_s, TSettingsBlock::kColor, TSettingsBlock::DMCOLOR_COLOR,
         TSettingsBlock::DM_COLOR},
        {u"media-type"_s, u"stationery"_s, TSettingsBlock::kMediaType, 256, TSettingsBlock::DM_MEDIATYPE},
        {u"media-type"_s, u"photographic-matte"_s, TSettingsBlock::kMediaType, 258,
         TSettingsBlock::DM_MEDIATYPE},
        {u"cupsInkSet"_s, u"Photo"_s, -1, 0, 0},
    };
    for (const TStoreCase& c : cases) {
        SCOPED_TRACE((c.Keyword + u" = "_s + c.Value).toStdString());
        TSettingsBlock devMode = Block();
        ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, c.Keyword, c.Value));
        EXPECT_EQ(Opt::Value(*m_driver, devMode, c.Keyword), c.Value);
        EXPECT_EQ(devMode.Fields(), c.Flags);
        // dmMediaType is 32 bits wide, so it is read through MediaType and not the 16-bit I16.
        if (c.Offset == TSettingsBlock::kMediaType)
            EXPECT_EQ(devMode.MediaType(), quint32(c.FieldValue));
        else if (c.Offset >= 0)
            EXPECT_EQ(devMode.I16(c.Offset), c.FieldValue);
        else
            EXPECT_EQ(devMode.PrivateOption(c.Keyword), c.Value);
    }
}

TEST_F(SettingsBlockOptionsTest, ResolutionSetsBothAxes) {
    TSettingsBlock devMode = Block();
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"printer-resolution"_s, u"300x600dpi"_s));
    EXPECT_EQ(devMode.YResolution(), 600);
    EXPECT_EQ(Opt::XDpi(*m_driver, devMode), 300);
    EXPECT_EQ(Opt::YDpi(*m_driver, devMode), 600);
    // A single-value resolution after a pair writes both axes, so x moves from 300 to 600.
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"printer-resolution"_s, u"600dpi"_s));
    EXPECT_EQ(devMode.YResolution(), 600);
    EXPECT_EQ(Opt::XDpi(*m_driver, devMode), 600);
}

TEST_F(SettingsBlockOptionsTest, LowQualityReadsAsDraft) {
    TSettingsBlock devMode = Block();
    // DMRES_LOW reads back as '3', the same value that DMRES_DRAFT gives.
    devMode.SetI16(TSettingsBlock::kPrintQuality, TSettingsBlock::DMRES_LOW);
    devMode.SetFields(TSettingsBlock::DM_PRINTQUALITY);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), u"3"_s);
}

TEST_F(SettingsBlockOptionsTest, ValuesNotOfferedAreRefused) {
    // Choices the driver does not list, a keyword it lacks, and an empty value are all refused
    // without any byte changing.
    const QPair<QString, QString> cases[] = {
        {u"print-quality"_s, u"7"_s},       {u"printer-resolution"_s, u"1200dpi"_s},
        {u"print-color-mode"_s, u"auto"_s}, {u"media-type"_s, u"cardboard"_s},
        {u"cupsInkSet"_s, u"Photo2"_s},     {u"not-an-option"_s, u"1"_s},
        {u"print-quality"_s, QString()},
    };
    for (const auto& [keyword, value] : cases) {
        SCOPED_TRACE((keyword + u" = "_s + value).toStdString());
        TSettingsBlock devMode = Block();
        const QByteArray before = devMode.Bytes();
        EXPECT_FALSE(Opt::SetValue(*m_driver, devMode, keyword, value));
        EXPECT_EQ(devMode.Bytes(), before);
    }
}

// print-quality and printer-resolution share dmPrintQuality: a resolution there sends the quality to
// the private part, in whichever order they are set.
TEST_F(SettingsBlockOptionsTest, QualityThenResolutionKeepsBoth) {
    TSettingsBlock devMode = Block();
    // Quality 5 first takes dmPrintQuality as DMRES_HIGH. The resolution then takes the field as
    // 600 and moves the quality into a private print-quality entry, where Value still finds it.
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-quality"_s, u"5"_s));
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"printer-resolution"_s, u"600dpi"_s));
    EXPECT_EQ(devMode.PrintQuality(), 600);
    EXPECT_EQ(devMode.PrivateOption(u"print-quality"_s), u"5"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), u"5"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"printer-resolution"_s), u"600dpi"_s);
}

TEST_F(SettingsBlockOptionsTest, ResolutionThenQualityKeepsBoth) {
    TSettingsBlock devMode = Block();
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"printer-resolution"_s, u"600dpi"_s));
    // Once the field holds a resolution, each later quality goes to the private entry and leaves
    // the 600 alone.
    for (const QString& quality : {u"3"_s, u"4"_s, u"5"_s}) {
        SCOPED_TRACE(quality.toStdString());
        ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-quality"_s, quality));
        EXPECT_EQ(devMode.PrintQuality(), 600);
        EXPECT_EQ(devMode.PrivateOption(u"print-quality"_s), quality);
        EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), quality);
        EXPECT_EQ(Opt::Value(*m_driver, devMode, u"printer-resolution"_s), u"600dpi"_s);
    }
}

TEST_F(SettingsBlockOptionsTest, PublicFieldTakesPrecedenceOverPrivateEntry) {
    TSettingsBlock devMode = Block();
    // With no flags set, every option is read from its private entry.
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"print-color-mode"_s, u"monochrome"_s},
                                           {u"media-type"_s, u"photographic-glossy"_s},
                                           {u"print-quality"_s, u"3"_s}}));
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-color-mode"_s), u"monochrome"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"media-type"_s), u"photographic-glossy"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), u"3"_s);

    // The fields now disagree with the entries, so the one that wins shows in the result.
    devMode.SetI16(TSettingsBlock::kColor, TSettingsBlock::DMCOLOR_COLOR);
    devMode.SetU32(TSettingsBlock::kMediaType, 258);
    devMode.SetI16(TSettingsBlock::kPrintQuality, TSettingsBlock::DMRES_HIGH);
    // Without their flags the fields say nothing.
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-color-mode"_s), u"monochrome"_s);
    devMode.SetFields(TSettingsBlock::DM_COLOR | TSettingsBlock::DM_MEDIATYPE |
                      TSettingsBlock::DM_PRINTQUALITY);
    // Once flagged, the fields win: DMCOLOR_COLOR reads as color, 258 as photographic-matte and
    // DMRES_HIGH as 5.
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-color-mode"_s), u"color"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"media-type"_s), u"photographic-matte"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), u"5"_s);
}

TEST_F(SettingsBlockOptionsTest, PublicFieldOutsideTheChoicesFallsBack) {
    TSettingsBlock devMode = Block();
    ASSERT_TRUE(devMode.SetPrivateOption(u"print-color-mode"_s, u"monochrome"_s));
    devMode.SetFields(TSettingsBlock::DM_COLOR | TSettingsBlock::DM_MEDIATYPE |
                      TSettingsBlock::DM_PRINTQUALITY);
    // Flagged fields whose values match no offered choice are passed over. Color 7 falls back to
    // the private monochrome. Media type and quality have no entry and read as stationery and 4,
    // and 1200 counts as no offered resolution.
    devMode.SetI16(TSettingsBlock::kColor, 7);
    devMode.SetU32(TSettingsBlock::kMediaType, 256 + 3); // one past the driver's three media types
    devMode.SetI16(TSettingsBlock::kPrintQuality, 1200); // a resolution the driver does not offer
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-color-mode"_s), u"monochrome"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"media-type"_s), u"stationery"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"printer-resolution"_s), u"300dpi"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), u"4"_s);
}

TEST_F(SettingsBlockOptionsTest, DefaultsWhenTheBlockAsksNothing) {
    const TSettingsBlock devMode = Block();
    // A fresh block has no flags and no entries, so each option reads as its default.
    for (const TDriverOption& option : m_driver->Options())
        EXPECT_EQ(Opt::Value(*m_driver, devMode, option.Keyword), option.Default)
            << option.Keyword.toStdString();
    EXPECT_EQ(Opt::Value(*m_plain, devMode, u"print-quality"_s), QString()); // the driver lacks it
}

TEST_F(SettingsBlockOptionsTest, StaleEntriesAreNotSent) {
    TSettingsBlock devMode = Block();
    // A private value the driver no longer offers is passed over like a missing one, so the
    // default Std is read.
    ASSERT_TRUE(devMode.SetPrivateOptions({{u"cupsInkSet"_s, u"Removed"_s}}));
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"cupsInkSet"_s), u"Std"_s);
}

TEST_F(SettingsBlockOptionsTest, PublicValueReplacesAnEarlierPrivateOne) {
    TSettingsBlock devMode = Block();
    ASSERT_TRUE(devMode.SetPrivateOption(u"print-color-mode"_s, u"color"_s));
    // Writing the public field removes the private entry for the same keyword, so the block never
    // holds two answers for one option.
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-color-mode"_s, u"monochrome"_s));
    EXPECT_EQ(devMode.PrivateOption(u"print-color-mode"_s), QString());
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-color-mode"_s), u"monochrome"_s);
}

// A choice no public field can express goes to the private part and silences the field.
TEST_F(SettingsBlockOptionsTest, PrivateValueReplacesAnEarlierPublicOne) {
    // The queue's choices are replaced with ones that include values without a field form, and the
    // driver opened in SetUp reads the new list.
    m_system.UpdatePrinter(u"Photo"_s, [](TFakePrinter& p) {
        p.Options = {FakeOption(u"print-color-mode"_s, {u"monochrome"_s, u"color"_s, u"auto"_s}, u"color"_s),
                     FakeOption(u"print-quality"_s, {u"3"_s, u"5"_s, u"photo"_s}, u"5"_s)};
    });
    TSettingsBlock devMode = Block();
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-color-mode"_s, u"monochrome"_s));
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-quality"_s, u"3"_s));
    // auto and photo go to the private part and clear DM_COLOR and DM_PRINTQUALITY. Without that,
    // the fields written just before would still override the entries.
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-color-mode"_s, u"auto"_s));
    ASSERT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-quality"_s, u"photo"_s));
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-color-mode"_s), u"auto"_s);
    EXPECT_EQ(Opt::Value(*m_driver, devMode, u"print-quality"_s), u"photo"_s);
    EXPECT_FALSE(devMode.Has(TSettingsBlock::DM_COLOR));
    EXPECT_FALSE(devMode.Has(TSettingsBlock::DM_PRINTQUALITY));
}

TEST_F(SettingsBlockOptionsTest, FullPrivatePartRefusesPrivateValues) {
    TSettingsBlock devMode = TSettingsBlock::Create(u"Photo"_s, 220 + 8);
    const QByteArray before = devMode.Bytes();
    // An 8-byte private part cannot take cupsInkSet=Photo, which needs 16 bytes plus two zeros.
    EXPECT_FALSE(Opt::SetValue(*m_driver, devMode, u"cupsInkSet"_s, u"Photo"_s));
    EXPECT_EQ(devMode.Bytes(), before);
    // A public value needs no room there.
    EXPECT_TRUE(Opt::SetValue(*m_driver, devMode, u"print-quality"_s, u"5"_s));
    // Moving that quality aside for a resolution needs room: refused, block unchanged.
    const QByteArray withQuality = devMode.Bytes();
    // The resolution would have to move print-quality=5, 15 bytes plus two zeros, into those 8
    // bytes. The whole write is refused, so dmPrintQuality keeps the quality.
    EXPECT_FALSE(Opt::SetValue(*m_driver, devMode, u"printer-resolution"_s, u"600dpi"_s));
    EXPECT_EQ(devMode.Bytes(), withQuality);
}

// Flag says whether DM_PAPERSIZE is set along with Code, and Expected is the paper index
// PaperIndex must give.
struct TPaperCase {
    const char* Name;
    bool Flag;
    quint16 Code;
    int Expected;
};

TEST_F(SettingsBlockOptionsTest, PaperIndexFollowsTheFlaggedCode) {
    // Without DM_PAPERSIZE the code is not consulted and the driver's default paper is chosen.
    // With the flag, the code picks the paper carrying it: 256 is index 1 and 1 is index 2. An
    // unknown code falls back to the default.
    const TPaperCase cases[] = {
        {"no flag: default paper", false, 256, 0},
        {"known code", true, 256, 1},
        {"last paper", true, 1, 2},
        {"unknown code: default paper", true, 77, 0},
    };
    for (const TPaperCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsBlock devMode = Block();
        devMode.SetU16(TSettingsBlock::kPaperSize, c.Code);
        if (c.Flag)
            devMode.SetFields(TSettingsBlock::DM_PAPERSIZE);
        EXPECT_EQ(Opt::PaperIndex(*m_driver, devMode), c.Expected);
    }
    // Moving the fake's DefaultPaper to 2 shows the fallback index comes from the driver and is
    // not a fixed 0.
    m_system.UpdatePrinter(u"Photo"_s, [](TFakePrinter& p) { p.DefaultPaper = 2; });
    EXPECT_EQ(Opt::PaperIndex(*m_driver, Block()), 2);
    EXPECT_EQ(Opt::PaperIndex(*m_plain, Block()), -1); // no papers at all
}

TEST_F(SettingsBlockOptionsTest, SetPaperCodeSelectsThePaper) {
    TSettingsBlock devMode = Block();
    // SetPaperCode sets DM_PAPERSIZE as well, so the code counts without a separate flag write.
    Opt::SetPaperCode(devMode, 256);
    EXPECT_TRUE(devMode.Has(TSettingsBlock::DM_PAPERSIZE));
    EXPECT_EQ(Opt::PaperIndex(*m_driver, devMode), 1);
}

// The queue's paper list changed after the block was saved: a paper put before the saved one shifts the
// driver codes from 256 up, and a paper taken out is gone.
TEST_F(SettingsBlockOptionsTest, ThePaperIsFoundByItsKeywordWhereverTheListPutsIt) {
    const TPaper saved = m_driver->Papers().at(1); // "10x15 Borderless", code 256
    TSettingsBlock named = Block();
    // SetPaper stores both the paper's code and a private media entry with its keyword.
    Opt::SetPaper(named, saved);
    EXPECT_EQ(named.PaperSize(), 256);
    EXPECT_EQ(named.PrivateOption(u"media"_s), saved.Media);
    TSettingsBlock legacy = Block();
    Opt::SetPaperCode(legacy, 256);

    m_system.UpdatePrinter(u"Photo"_s, [](TFakePrinter& p) {
        // A new paper with code 256 goes in at index 1, and the saved paper moves to index 2 with
        // code 257.
        p.Papers.insert(1, FakePaper(u"9x13"_s, 256, 890, 1270, 0, u"na_index-3.5x5_3.5x5in"_s));
        p.Papers[2].Code = 257;
    });
    // The named block follows its keyword to index 2, while the legacy block's code 256 now picks
    // the inserted paper.
    EXPECT_EQ(Opt::PaperIndex(*m_driver, named), 2);
    EXPECT_EQ(Opt::MissingPaper(*m_driver, named), QString());
    EXPECT_EQ(Opt::PaperIndex(*m_driver, legacy), 1); // a block without the keyword: by its code

    m_system.UpdatePrinter(u"Photo"_s, [](TFakePrinter& p) { p.Papers.removeAt(2); });
    EXPECT_EQ(Opt::PaperIndex(*m_driver, named), -1); // never the default paper in its place
    // MissingPaper gives a keyword the block names but the driver no longer lists. A block that
    // names none has nothing to report.
    EXPECT_EQ(Opt::MissingPaper(*m_driver, named), saved.Media);
    EXPECT_EQ(Opt::MissingPaper(*m_driver, legacy), QString());
    // Choosing a paper again names the new one.
    Opt::SetPaper(named, m_driver->Papers().at(0));
    EXPECT_EQ(Opt::PaperIndex(*m_driver, named), 0);
    EXPECT_EQ(Opt::MissingPaper(*m_driver, named), QString());
}

// A keyword that does not fit the private part leaves no entry naming the paper chosen before.
TEST_F(SettingsBlockOptionsTest, AKeywordThatDoesNotFitLeavesTheCodeToDecide) {
    m_system.UpdatePrinter(u"Photo"_s, [](TFakePrinter& p) {
        p.Papers[0].Media = u"a"_s;
        p.Papers[1].Media = u"a-keyword-far-longer-than-the-private-part"_s;
    });
    const QList<TPaper> papers = m_driver->Papers();
    // A 12-byte private part takes media=a, 7 bytes plus two zeros, but not the long keyword.
    TSettingsBlock small = TSettingsBlock::Create(u"Photo"_s, TSettingsBlock::kPublicSize + 12);
    Opt::SetPaper(small, papers.at(0));
    EXPECT_EQ(small.PrivateOption(u"media"_s), u"a"_s);
    Opt::SetPaper(small, papers.at(1));
    // The long keyword does not fit, so the old media=a entry is removed instead of kept. Code 256
    // then decides and finds index 1.
    EXPECT_EQ(small.PrivateOption(u"media"_s), QString());
    EXPECT_EQ(Opt::PaperIndex(*m_driver, small), 1);
    Opt::SetPaper(small, papers.at(0));
    // SetPaperCode drops the media entry too, so code 1 selects the last paper, index 2.
    Opt::SetPaperCode(small, 1);
    EXPECT_EQ(small.PrivateOption(u"media"_s), QString());
    EXPECT_EQ(Opt::PaperIndex(*m_driver, small), 2);
}

TEST_F(SettingsBlockOptionsTest, LandscapeNeedsTheFlag) {
    TSettingsBlock devMode = Block();
    devMode.SetI16(TSettingsBlock::kOrientation, TSettingsBlock::DMORIENT_LANDSCAPE);
    // A landscape value without DM_ORIENTATION is not landscape. SetLandscape(false) writes
    // portrait and keeps the flag, so the block still states an orientation.
    EXPECT_FALSE(Opt::IsLandscape(devMode));
    Opt::SetLandscape(devMode, true);
    EXPECT_TRUE(Opt::IsLandscape(devMode));
    Opt::SetLandscape(devMode, false);
    EXPECT_FALSE(Opt::IsLandscape(devMode));
    EXPECT_EQ(devMode.Orientation(), TSettingsBlock::DMORIENT_PORTRAIT);
    EXPECT_TRUE(devMode.Has(TSettingsBlock::DM_ORIENTATION));
}

// Dots per inch come from an offered printer-resolution value when the driver has that option, and
// otherwise from the driver's own resolution.
TEST_F(SettingsBlockOptionsTest, DpiFromTheBlockOrTheDriver) {
    TSettingsBlock devMode = Block();
    EXPECT_EQ(Opt::XDpi(*m_driver, devMode), 300); // the option's default
    EXPECT_EQ(Opt::XDpi(*m_plain, devMode), 360);  // no option: the driver's resolution
    EXPECT_EQ(Opt::YDpi(*m_plain, devMode), 720);
    // A resolution in the block that the driver does not offer is not used.
    devMode.SetI16(TSettingsBlock::kPrintQuality, 600);
    devMode.SetFields(TSettingsBlock::DM_PRINTQUALITY);
    // Plain has no resolution option, so the flagged 600 is ignored and its own 360 is kept. Photo
    // offers 600 and uses it.
    EXPECT_EQ(Opt::XDpi(*m_plain, devMode), 360);
    EXPECT_EQ(Opt::XDpi(*m_driver, devMode), 600);
    EXPECT_EQ(Opt::YDpi(*m_driver, devMode), 600); // no y resolution: the same as x
}

} // namespace
