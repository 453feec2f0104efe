// The Russian the operator reads for a driver's options: a PPD's own translations, and the program's
// names of the options CUPS knows by their IPP keywords.
#include "core/printing/DriverTexts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using DriverTexts::TPpdTranslations;

TEST(DriverTexts, PpdTranslationsOfOptionsAndChoices) {
    const TPpdTranslations russian = TPpdTranslations::Parse(
        "*PPD-Adobe: \"4.3\"\r\n"
        "*ru.Translation MediaType/Тип бумаги: \"\"\r\n"
        "*ru.MediaType Glossy/Глянцевая: \"\"\n"
        "*ru_RU.MediaType Glossy/Глянцевая фотобумага: \"\"\n" // the country's own wins, before or after
        "*ru_RU.MediaType Plain/Обычная бумага: \"\"\n"
        "*ru.MediaType Plain/Простая: \"\"\n"
        "*de.MediaType Glossy/Glänzend: \"\"\n" // another language
        "*ru.PageSize 4x6.Borderless/10x15 без полей: \"\"\n"
        "*ru.MediaType Matte: \"\"\n" // no text
        "*ru.Broken\n");
    EXPECT_EQ(russian.Text("MediaType"), u"Тип бумаги"_s);
    EXPECT_EQ(russian.Text("MediaType", "Glossy"), u"Глянцевая фотобумага"_s);
    EXPECT_EQ(russian.Text("MediaType", "Plain"), u"Обычная бумага"_s);
    EXPECT_EQ(russian.Text("PageSize", "4x6.Borderless"), u"10x15 без полей"_s);
    EXPECT_TRUE(russian.Text("MediaType", "Matte").isEmpty());
    EXPECT_TRUE(russian.Text("PageSize").isEmpty());
    EXPECT_TRUE(TPpdTranslations::Read(u"/nonexistent/x.ppd"_s).Text("MediaType").isEmpty());
}

TEST(DriverTexts, IppOptionsInRussian) {
    EXPECT_EQ(DriverTexts::IppOptionLabel(u"print-quality"_s), u"Качество печати"_s);
    EXPECT_EQ(DriverTexts::IppValueLabel(u"print-quality"_s, u"5"_s), u"Высокое"_s);
    EXPECT_EQ(DriverTexts::IppValueLabel(u"media-type"_s, u"photographic-glossy"_s),
              u"Глянцевая фотобумага"_s);
    EXPECT_EQ(DriverTexts::IppValueLabel(u"print-color-mode"_s, u"monochrome"_s), u"Чёрно-белая"_s);
    // A value the program has no name for is shown as the driver's keyword.
    EXPECT_EQ(DriverTexts::IppValueLabel(u"media-type"_s, u"com.vendor-fine-art"_s),
              u"com.vendor fine art"_s);
    EXPECT_EQ(DriverTexts::IppOptionLabel(u"finishings"_s), u"finishings"_s);
}
