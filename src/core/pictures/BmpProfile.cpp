/*
 * Reads the file header and a 124-byte info header in one positioned read. Only when the info
 * header is at least that long and names an embedded profile does it take the profile's offset and
 * size from that header. It checks them against the file and the size bounds, then reads the
 * profile in a second positioned read. Any mismatch or short read gives an empty array rather than
 * an error.
 */
#include "core/pictures/BmpProfile.h"

#include "core/files/FileRead.h"
#include "core/files/LittleEndian.h"

namespace {
constexpr std::int64_t kFileHeaderBytes = 14;
constexpr std::uint32_t kV5HeaderBytes = 124;
constexpr std::uint32_t kProfileEmbedded = 0x4D424544; // 'MBED'
// Field offsets in the info header.
constexpr int kColourSpaceAt = 56;
constexpr int kProfileDataAt = 112;
constexpr int kProfileSizeAt = 116;
// The smallest profile (its header and tag count), and the largest taken for a profile at all.
constexpr std::int64_t kMinProfileBytes = 132;
// 64 << 20 is 67,108,864 bytes.
constexpr std::int64_t kMaxProfileBytes = std::int64_t(64) << 20;
} // namespace

QByteArray ReadBmpProfile(int fd, std::int64_t fileSize, const QString& fileName) {
    unsigned char head[kFileHeaderBytes + kV5HeaderBytes] = {};
    if (fileSize < std::int64_t(sizeof head) ||
        ReadUpTo(fd, fileName, head, sizeof head, 0) != std::int64_t(sizeof head))
        return {};
    const TLittleEndian info(head + kFileHeaderBytes, kV5HeaderBytes);
    if (info.U32(0) < kV5HeaderBytes || info.U32(kColourSpaceAt) != kProfileEmbedded)
        return {};
    // The header counts the offset from the info header, which starts after the 14-byte file
    // header: a bProfileData of 124 becomes file offset 138.
    const std::int64_t offset = kFileHeaderBytes + std::int64_t(info.U32(kProfileDataAt));
    const std::int64_t size = info.U32(kProfileSizeAt);
    // Comparing size with fileSize - offset, after offset <= fileSize holds, keeps offset + size
    // from ever being formed.
    if (size < kMinProfileBytes || size > kMaxProfileBytes || offset > fileSize || size > fileSize - offset)
        return {};
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    if (ReadUpTo(fd, fileName, reinterpret_cast<unsigned char*>(profile.data()), size, offset) != size)
        return {};
    return profile;
}
