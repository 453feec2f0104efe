/*
 * Checks how a printer's page metrics in dots become millimetre texts, an orientation word and the
 * rectangles of a scaled paper picture inside a square panel.
 */
#include "core/formats/PaperDrawing.h"

#include <gtest/gtest.h>

TEST(PaperDrawing, A4At600DpiWithMarginsIn183Panel) {
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 600;
    caps.PhysicalWidth = 4960;
    caps.PhysicalHeight = 7014;
    caps.HorzRes = 4760;
    caps.VertRes = 6814;
    caps.PhysicalOffsetX = caps.PhysicalOffsetY = 100;
    // Millimetres are dots divided by dots per inch, times 25.4. Here 4960 × 7014 dots at 600 dpi
    // are about 209.97 × 296.9 mm, shown as 210 and 297, and the printable 4760 × 6814 dots are
    // about 201.5 × 288.4 mm, shown as 202 and 288.
    const TPaperDrawing d = ComputePaperDrawing(caps, QSize(183, 183), 100, 150);
    EXPECT_EQ(d.Width, QStringLiteral("210 мм"));
    EXPECT_EQ(d.Height, QStringLiteral("297 мм"));
    EXPECT_EQ(d.PrintWidth, QStringLiteral("202 мм"));
    EXPECT_EQ(d.PrintHeight, QStringLiteral("288 мм"));
    EXPECT_EQ(d.Orientation, QStringLiteral("Книжная"));
    EXPECT_EQ(d.Paper, QRect(0, 0, 128, 183));
    EXPECT_EQ(d.Format, QRect(0, 0, 61, 92));
    EXPECT_EQ(d.Print, QRect(3, 3, 128, 183));
}

TEST(PaperDrawing, LandscapePhotoWithoutMarginsFillsTheWidth) {
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 300;
    caps.PhysicalWidth = caps.HorzRes = 1800;
    caps.PhysicalHeight = caps.VertRes = 1200;
    caps.Landscape = true;
    // 1800 × 1200 dots at 300 dpi are 152.4 × 101.6 mm. With no margins, all three rectangles take
    // the full 183-pixel width and 122 pixels of height.
    const TPaperDrawing d = ComputePaperDrawing(caps, QSize(183, 183), 152, 102);
    EXPECT_EQ(d.Width, QStringLiteral("152 мм"));
    EXPECT_EQ(d.Height, QStringLiteral("102 мм"));
    EXPECT_EQ(d.PrintWidth, QStringLiteral("152 мм"));
    EXPECT_EQ(d.PrintHeight, QStringLiteral("102 мм"));
    EXPECT_EQ(d.Orientation, QStringLiteral("Альбомная"));
    EXPECT_EQ(d.Paper, QRect(0, 0, 183, 122));
    EXPECT_EQ(d.Format, QRect(0, 0, 183, 122));
    EXPECT_EQ(d.Print, QRect(0, 0, 183, 122));
}

TEST(PaperDrawing, NoUsablePageDrawsNothing) {
    EXPECT_TRUE(ComputePaperDrawing(TDeviceCaps{}, QSize(183, 183), 10, 10).Width.isEmpty());
}

// A wide sheet is "Альбомная" even where the driver keeps its orientation flag at portrait, as for a
// 203 × 152 paper of its own.
TEST(PaperDrawing, TheOrientationFollowsTheSheetsRealShape) {
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 300;
    caps.PhysicalWidth = caps.HorzRes = 2400;
    caps.PhysicalHeight = caps.VertRes = 1800;
    caps.Landscape = false;
    // 2400 × 1800 dots at 300 dpi are 203.2 × 152.4 mm, wider than tall, so the word follows the
    // sheet's shape and not the flag. Swapping both pairs below gives a tall sheet with the flag
    // set.
    EXPECT_EQ(ComputePaperDrawing(caps, QSize(183, 183), 203, 152).Orientation, QStringLiteral("Альбомная"));
    caps.Landscape = true;
    std::swap(caps.PhysicalWidth, caps.PhysicalHeight);
    std::swap(caps.HorzRes, caps.VertRes);
    EXPECT_EQ(ComputePaperDrawing(caps, QSize(183, 183), 152, 203).Orientation, QStringLiteral("Книжная"));
}
