/*
 * Checks the intent table that TRenderingIntents fills on Query(): how many entries it has, that
 * its first four codes are the ICC intents in order, and that Name gives Russian text for each
 * index in range and an empty string outside it. Both tests call Query() before they read any
 * field.
 */
#include "core/colour/RenderingIntents.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <lcms2.h>

// The table must hold the engine's own intents, the four ICC ones first, each with a description.
TEST(RenderingIntents, HoldsTheEngineIntentsWithTheirNames) {
    TRenderingIntents intents;
    intents.Query();
    // There must be at least the four ICC intents, and no more than the fixed arrays can hold.
    ASSERT_GE(intents.IntentCount, 4);
    ASSERT_LE(intents.IntentCount, TRenderingIntents::MaxIntents);
    const std::uint32_t iccIntents[] = {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION,
                                        INTENT_ABSOLUTE_COLORIMETRIC};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(intents.IntentCodes[static_cast<size_t>(i)], iccIntents[i]) << i;
    for (int i = 0; i < intents.IntentCount; ++i)
        EXPECT_FALSE(intents.Name(i).isEmpty()) << i;
    // Name checks its bounds: one past the last index and -1 both give an empty string instead of
    // reading outside the table.
    EXPECT_TRUE(intents.Name(intents.IntentCount).isEmpty());
    EXPECT_TRUE(intents.Name(-1).isEmpty());
    const QStringList russian{QStringLiteral("Перцепционный"),
                              QStringLiteral("Относительный колориметрический"),
                              QStringLiteral("Насыщенность"), QStringLiteral("Абсолютный колориметрический")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(intents.Name(i), russian.at(i)) << i;
}

// The engine's intents that keep black are named in Russian like the ICC ones; no name the operator
// picks from is left in the engine's English.
TEST(RenderingIntents, NamesTheBlackKeepingIntentsInRussian) {
    TRenderingIntents intents;
    intents.Query();
    const struct {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {INTENT_PRESERVE_K_ONLY_PERCEPTUAL, "Перцепционный с сохранением чистого чёрного"},
        {INTENT_PRESERVE_K_ONLY_RELATIVE_COLORIMETRIC,
         "Относительный колориметрический с сохранением чистого чёрного"},
        {INTENT_PRESERVE_K_ONLY_SATURATION, "Насыщенность с сохранением чистого чёрного"},
        {INTENT_PRESERVE_K_PLANE_PERCEPTUAL, "Перцепционный с сохранением чёрного канала"},
        {INTENT_PRESERVE_K_PLANE_RELATIVE_COLORIMETRIC,
         "Относительный колориметрический с сохранением чёрного канала"},
        {INTENT_PRESERVE_K_PLANE_SATURATION, "Насыщенность с сохранением чёрного канала"},
    };
    for (const auto& c : cases) {
        // The last matching index wins, and the ASSERT below fails the test if the engine does not
        // offer the code at all.
        int found = -1;
        for (int i = 0; i < intents.IntentCount; ++i)
            if (intents.IntentCodes[static_cast<size_t>(i)] == c.code)
                found = i;
        ASSERT_GE(found, 0) << "the engine offers intent " << c.code;
        EXPECT_EQ(intents.Name(found), QString::fromUtf8(c.name)) << c.code;
    }
    for (int i = 0; i < intents.IntentCount; ++i) {
        const QString name = intents.Name(i);
        // Each name needs at least one Cyrillic character, so a name left in English fails here
        // wherever it sits in the table.
        EXPECT_TRUE(std::any_of(name.cbegin(), name.cend(), [](QChar ch) {
            return ch.script() == QChar::Script_Cyrillic;
        })) << qPrintable(name);
    }
}
