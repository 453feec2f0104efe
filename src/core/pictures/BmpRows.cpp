/*
 * A converter picks its kind once, from the bit count and masks, and builds its tables up front: a
 * level table per colour mask, plus a ready value for all 65,536 words of 16-bit pictures.
 * operator() then runs only the loop for that kind over one row. The palette is copied from the
 * layout, so the converter does not depend on the layout after construction.
 */
#include "core/pictures/BmpRows.h"

#include <bit>
#include <cstring>

namespace {

// B, G, R into ARGB32, alpha 255. A little-endian 32-bit word read from B, G, R is already the ARGB32
// value less its alpha: four 24-bit pixels are three words.
void Expand24(const unsigned char* s, int width, QRgb* d) {
    int x = 0;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // 12 bytes make four pixels: w[0] holds B0 G0 R0 B1, so pixel 1 is B1 from w[0] >> 24 plus
        // G1 R1 from w[1] << 8. The stray high byte each shift leaves is covered by the alpha OR.
        for (; x + 4 <= width; x += 4, s += 12) {
            std::uint32_t w[3];
            std::memcpy(w, s, 12);
            d[x] = 0xFF000000u | w[0];
            d[x + 1] = 0xFF000000u | w[0] >> 24 | w[1] << 8;
            d[x + 2] = 0xFF000000u | w[1] >> 16 | w[2] << 16;
            d[x + 3] = 0xFF000000u | w[2] >> 8;
        }
    }
    // Takes the last 0 to 3 pixels, and every pixel on a big-endian machine.
    for (; x < width; ++x, s += 3)
        d[x] = 0xFF000000u | std::uint32_t(s[2]) << 16 | std::uint32_t(s[1]) << 8 | s[0];
}

// B, G, R, unused into ARGB32, alpha 255.
void Expand32(const unsigned char* s, int width, QRgb* d) {
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // On a little-endian machine, the bytes B G R x already read as an ARGB32 word, so only
        // the alpha needs setting.
        std::memcpy(d, s, size_t(width) * 4);
        for (int x = 0; x < width; ++x)
            d[x] |= 0xFF000000u;
        return;
    }
    for (int x = 0; x < width; ++x)
        d[x] = 0xFF000000u | std::uint32_t(s[4 * x + 2]) << 16 | std::uint32_t(s[4 * x + 1]) << 8 | s[4 * x];
}

// A field of `bits` bits as 0 .. 255, rounded.
std::uint8_t Level(std::uint32_t value, int bits) {
    // For example, 5 bits gives top = 31, and value 16 gives (4080 + 15) / 31 = 132.
    const std::uint64_t top = (std::uint64_t(1) << bits) - 1;
    return std::uint8_t((value * std::uint64_t(255) + top / 2) / top);
}

} // namespace

TBmpRowConverter::TChannel TBmpRowConverter::ChannelOf(std::uint32_t mask) {
    TChannel channel;
    channel.Mask = mask;
    if (mask == 0) {
        // A zero mask gets a one-entry table, so the channel always reads 0.
        channel.Levels.assign(1, 0);
        return channel;
    }
    channel.Shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    // Fields wider than 16 bits are looked up by their top 16.
    if (bits > 16) {
        // Mask 0xFFFFF000 has 20 bits at shift 12, so it becomes shift 16 with 16 bits looked up.
        channel.Shift += bits - 16;
        bits = 16;
    }
    channel.Levels.resize(size_t(1) << bits);
    for (std::uint32_t v = 0; v < channel.Levels.size(); ++v)
        channel.Levels[v] = Level(v, bits);
    return channel;
}

TBmpRowConverter::TBmpRowConverter(const TBmpLayout& layout)
    : m_width(layout.Width), m_palette(layout.Palette) {
    const std::array<std::uint32_t, 3> plain32{0xFF0000, 0xFF00, 0xFF};
    switch (layout.BitCount) {
    case 1:
        m_kind = TKind::Index1;
        return;
    case 4:
        m_kind = TKind::Index4;
        return;
    case 8:
        m_kind = TKind::Index8;
        return;
    case 24:
        m_kind = TKind::Bgr24;
        return;
    case 32:
        // Only the standard B G R x masks take the byte-copy path; any other 32-bit masks go
        // through Word32.
        m_kind = layout.Masks == plain32 ? TKind::Bgrx32 : TKind::Words32;
        break;
    // Every other bit count is handled as 16-bit words through the masks.
    default:
        m_kind = TKind::Words16;
        break;
    }
    for (size_t c = 0; c < 3; ++c)
        m_channels[c] = ChannelOf(layout.Masks[c]);
    if (m_kind == TKind::Words16) {
        // The table is built once per converter, so each 16-bit pixel in a row is a single lookup.
        m_words16.resize(0x10000);
        for (std::uint32_t w = 0; w < 0x10000; ++w)
            m_words16[w] = Word32(w);
    }
}

QRgb TBmpRowConverter::Word32(std::uint32_t word) const {
    const auto level = [word](const TChannel& c) {
        // Levels has a power-of-two size, so the AND keeps the index within the table.
        return std::uint32_t(c.Levels[(word & c.Mask) >> c.Shift & (c.Levels.size() - 1)]);
    };
    return 0xFF000000u | level(m_channels[0]) << 16 | level(m_channels[1]) << 8 | level(m_channels[2]);
}

void TBmpRowConverter::operator()(const unsigned char* s, QRgb* d) const {
    const int width = m_width;
    switch (m_kind) {
    case TKind::Index1:
        for (int x = 0; x < width; ++x)
            d[x] = m_palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
        return;
    case TKind::Index4:
        for (int x = 0; x < width; ++x)
            d[x] = m_palette[(x & 1) != 0 ? s[x >> 1] & 0x0F : s[x >> 1] >> 4];
        return;
    case TKind::Index8:
        for (int x = 0; x < width; ++x)
            d[x] = m_palette[s[x]];
        return;
    case TKind::Words16:
        for (int x = 0; x < width; ++x)
            d[x] = m_words16[size_t(s[2 * x] | s[2 * x + 1] << 8)];
        return;
    case TKind::Bgr24:
        Expand24(s, width, d);
        return;
    case TKind::Bgrx32:
        Expand32(s, width, d);
        return;
    case TKind::Words32:
        for (int x = 0; x < width; ++x, s += 4)
            d[x] = Word32(std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 |
                          std::uint32_t(s[3]) << 24);
        return;
    }
}
