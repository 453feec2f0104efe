#pragma once

#include "core/pictures/BmpLayout.h"

#include <QColor>
#include <array>
#include <cstdint>
#include <vector>

// Turns one uncompressed row of a BMP file into ARGB32 pixels, every pixel of the row written.
class TBmpRowConverter {
public:
    explicit TBmpRowConverter(const TBmpLayout& layout);
    // `s` holds the row's (width * depth + 7) / 8 bytes.
    void operator()(const unsigned char* s, QRgb* d) const;

private:
    enum class TKind { Index1, Index4, Index8, Words16, Bgr24, Bgrx32, Words32 };
    // One colour mask of 32-bit words: shift, then at most 16 bits looked up.
    struct TChannel {
        std::uint32_t Mask = 0;
        int Shift = 0;
        std::vector<std::uint8_t> Levels; // 0 .. 255 for each value of the field
    };
    static TChannel ChannelOf(std::uint32_t mask);
    QRgb Word32(std::uint32_t word) const;

    TKind m_kind = TKind::Bgr24;
    int m_width = 0;
    std::array<QRgb, 256> m_palette{};
    std::vector<QRgb> m_words16; // every 16-bit pixel, ready
    std::array<TChannel, 3> m_channels;
};
