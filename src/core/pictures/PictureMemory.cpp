#include "core/pictures/PictureMemory.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

#ifdef __linux__
// The one kept block and the blocks images hold now (with their sizes).
class TPictureMemory {
public:
    // Never destroyed: an image may be released during the program's exit.
    static TPictureMemory& Instance() {
        static TPictureMemory* memory = new TPictureMemory;
        return *memory;
    }
    TPictureMemory(const TPictureMemory&) = delete;
    TPictureMemory& operator=(const TPictureMemory&) = delete;

    // A block of at least `bytes` (a whole number of huge pages), aligned to a huge page; null when
    // there is no memory.
    void* Take(size_t bytes) {
        {
            const std::lock_guard lock(m_mutex);
            // Reused unless it is much larger than needed (then it goes back to the system).
            if (m_block != nullptr && m_bytes >= bytes && m_bytes - bytes <= m_bytes / 4) {
                void* block = std::exchange(m_block, nullptr);
                m_taken.push_back({block, std::exchange(m_bytes, 0)});
                return block;
            }
            std::free(std::exchange(m_block, nullptr));
            m_bytes = 0;
        }
        void* block = std::aligned_alloc(kHuge, bytes);
        if (block == nullptr)
            return nullptr;
        madvise(block, bytes, MADV_HUGEPAGE); // advice only: 4 KiB pages where it is refused
        const std::lock_guard lock(m_mutex);
        m_taken.push_back({block, bytes});
        return block;
    }
    // An image's block coming back: kept in place of the one kept before, unless it is larger than
    // a picture the program usually prints.
    void Give(void* block) {
        const std::lock_guard lock(m_mutex);
        size_t bytes = 0;
        for (auto it = m_taken.begin(); it != m_taken.end(); ++it) {
            if (it->first == block) {
                bytes = it->second;
                m_taken.erase(it);
                break;
            }
        }
        if (bytes > kKeptPictureBytes) {
            std::free(block);
            return;
        }
        std::free(std::exchange(m_block, block));
        m_bytes = bytes;
    }
    size_t Kept() {
        const std::lock_guard lock(m_mutex);
        return m_block != nullptr ? m_bytes : 0;
    }

    static constexpr size_t kHuge = size_t(2) << 20;

private:
    TPictureMemory() = default;
    std::mutex m_mutex;
    void* m_block = nullptr;
    size_t m_bytes = 0;
    std::vector<std::pair<void*, size_t>> m_taken;
};
#endif

} // namespace

QImage NewPicture(int width, int height) {
    if (width <= 0 || height <= 0)
        return QImage();
#ifdef __linux__
    constexpr size_t kHuge = TPictureMemory::kHuge;
    const size_t bytes = (size_t(width) * 4 * size_t(height) + kHuge - 1) / kHuge * kHuge;
    if (bytes >= 16 * kHuge) {
        void* memory = TPictureMemory::Instance().Take(bytes);
        if (memory == nullptr)
            return QImage();
        QImage image(
            static_cast<uchar*>(memory), width, height, qsizetype(width) * 4, QImage::Format_ARGB32,
            [](void* info) { TPictureMemory::Instance().Give(info); }, memory);
        if (image.isNull())
            TPictureMemory::Instance().Give(memory);
        return image;
    }
#endif
    return QImage(width, height, QImage::Format_ARGB32);
}

std::size_t KeptPictureMemory() {
#ifdef __linux__
    return TPictureMemory::Instance().Kept();
#else
    return 0;
#endif
}
