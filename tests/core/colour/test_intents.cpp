#include "core/colour/RenderingIntents.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <lcms2.h>

// The table must hold the engine's own intents, the four ICC ones first, each with a description.
TEST(RenderingIntents, HoldsTheEngineIntentsWithTheirNames) {
    TRenderingIntents intents;
    intents.Query();
    ASSERT_GE(intents.IntentCount, 4);
    ASSERT_LE(intents.IntentCount, TRenderingIntents::MaxIntents);
    const std::uint32_t iccIntents[] = {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION,
                                        INTENT_ABSOLUTE_COLORIMETRIC};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(intents.IntentCodes[static_cast<size_t>(i)], iccIntents[i]) << i;
    for (int i = 0; i < intents.IntentCount; ++i)
        EXPECT_FALSE(intents.Name(i).isEmpty()) << i;
    EXPECT_TRUE(intents.Name(intents.IntentCount).isEmpty());
    EXPECT_TRUE(intents.Name(-1).isEmpty());
    const QStringList russian{QStringLiteral("Перцепционный"),
                              QStringLiteral("Относительный колориметрический"),
                              QStringLiteral("Насыщенность"), QStringLiteral("Абсолютный колориметрический")};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(intents.Name(i), russian.at(i)) << i;
}
