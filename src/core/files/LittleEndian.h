#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// A read past the end of the bytes at hand: the data is shorter than its own layout says.
class TShortRead : public std::runtime_error {
public:
    explicit TShortRead(std::size_t needed) : std::runtime_error("short read"), m_needed(needed) {}
    // How many bytes the read needed in all.
    std::size_t Needed() const { return m_needed; }

private:
    std::size_t m_needed;
};

// Little-endian integers at given offsets of a block of bytes; a field that does not lie wholly
// inside the block throws TShortRead.
class TLittleEndian {
public:
    TLittleEndian(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t Size() const { return m_size; }
    bool Holds(std::size_t offset, std::size_t bytes) const {
        return offset <= m_size && bytes <= m_size - offset;
    }
    std::uint8_t U8(std::size_t offset) const { return *At(offset, 1); }
    std::uint16_t U16(std::size_t offset) const {
        const unsigned char* p = At(offset, 2);
        return std::uint16_t(p[0] | p[1] << 8);
    }
    std::int16_t I16(std::size_t offset) const { return std::int16_t(U16(offset)); }
    std::uint32_t U32(std::size_t offset) const {
        const unsigned char* p = At(offset, 4);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
               std::uint32_t(p[3]) << 24;
    }
    std::int32_t I32(std::size_t offset) const { return std::int32_t(U32(offset)); }

private:
    const unsigned char* At(std::size_t offset, std::size_t bytes) const {
        if (!Holds(offset, bytes))
            throw TShortRead(offset + bytes);
        return m_data + offset;
    }

    const unsigned char* m_data;
    std::size_t m_size;
};
