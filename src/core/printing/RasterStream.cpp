/*
 * Streams one page's PWG raster to the scheduler from a worker thread. Write gathers rows into
 * m_block, and Push moves each full block into the bounded m_blocks queue under m_mutex. Run
 * encodes the queued blocks with cupsRasterWritePixels, and the CUPS callback WriteEncoded
 * collects the encoded bytes in m_pending until SendPending writes them through the link. Close
 * sets m_closing so Run ends the raster, while Abort sets m_failed and gives up the link.
 * m_changed wakes both sides whenever the queue, closing or failure state changes.
 */
#include "core/printing/RasterStream.h"

#include "core/printing/PrintSystem.h"

#include <QString>
#include <algorithm>
#include <cstring>

namespace {
// Encoded data goes to the scheduler in pieces of this size: each write and its look for an early
// answer carry a useful amount.
constexpr size_t kSendBytes = 256 * 1024;
// Rows are handed to the thread in blocks of about this size, and at most this many wait.
constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kWaitingBlocks = 4;
} // namespace

TRasterStream::TRasterStream(TCupsLink& link, const cups_page_header2_t& header)
    : m_link(link), m_rowBytes(header.cupsBytesPerLine),
      m_blockRows(int(std::max<size_t>(1, kBlockBytes / std::max<size_t>(1, header.cupsBytesPerLine)))) {
    m_raster = cupsRasterOpenIO(&TRasterStream::WriteEncoded, this, CUPS_RASTER_WRITE_PWG);
    if (m_raster == nullptr)
        throw TPrintError(QStringLiteral("не удаётся начать растр страницы: %1")
                              .arg(QString::fromUtf8(cupsRasterErrorString()))
                              .toStdString());
    cups_page_header2_t copy = header;
    // The header only gathers in m_pending: nothing is written before the thread runs.
    if (!cupsRasterWriteHeader2(m_raster, &copy)) {
        // The constructor throws before any thread exists, and the destructor will not run, so the
        // raster is closed here.
        cupsRasterClose(m_raster);
        m_raster = nullptr;
        throw TPrintError("не удаётся записать заголовок растра страницы");
    }
    // The slack covers bytes the encoder appends after m_pending has passed kSendBytes but before
    // it is sent.
    m_pending.reserve(kSendBytes + m_rowBytes * 2);
    m_block.reserve(m_rowBytes * size_t(m_blockRows));
    m_thread = std::thread([this] { Run(); });
}

TRasterStream::~TRasterStream() {
    Abort();
}

ssize_t TRasterStream::WriteEncoded(void* context, unsigned char* buffer, size_t length) {
    auto* stream = static_cast<TRasterStream*>(context);
    // Returning -1 makes the pending cupsRaster call fail, so Run stops encoding.
    if (stream->m_failed)
        return -1;
    stream->m_pending.insert(stream->m_pending.end(), buffer, buffer + length);
    if (stream->m_pending.size() >= kSendBytes && !stream->SendPending())
        return -1;
    return static_cast<ssize_t>(length);
}

bool TRasterStream::SendPending() {
    if (m_pending.empty())
        return true;
    m_link.Arm(); // the time counts from the last piece that went out
    if (m_failed) // stopped: a GiveUp before this Arm would be lost
        return false;
    const http_status_t status = cupsWriteRequestData(
        m_link.Http(), reinterpret_cast<const char*>(m_pending.data()), m_pending.size());
    // The buffer is dropped whether or not the write succeeded; a status other than CONTINUE is
    // kept for Status().
    m_pending.clear();
    if (status != HTTP_STATUS_CONTINUE) {
        m_status = status;
        return false;
    }
    return true;
}

void TRasterStream::Run() {
    bool ok = true;
    for (;;) {
        std::vector<unsigned char> block;
        {
            std::unique_lock lock(m_mutex);
            // Failure is checked first, so queued blocks are abandoned once the stream has failed.
            m_changed.wait(lock, [this] { return !m_blocks.empty() || m_closing || m_failed; });
            if (m_failed)
                break;
            if (m_blocks.empty()) { // closing, every row sent
                lock.unlock();
                // This runs outside the lock: closing may call WriteEncoded, which sends data and
                // can block on the network.
                cupsRasterClose(m_raster); // the end of the raster into m_pending
                m_raster = nullptr;
                ok = SendPending();
                break;
            }
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        m_changed.notify_all(); // room for the writer
        for (size_t at = 0; ok && at < block.size(); at += m_rowBytes) {
            if (cupsRasterWritePixels(m_raster, block.data() + at, unsigned(m_rowBytes)) != m_rowBytes) {
                ok = false;
                // This is the index of the first row the encoder refused.
                m_failedRow = m_rowsSent;
            } else {
                ++m_rowsSent;
            }
        }
        // m_spare is shared with Push, so the emptied block is returned under the mutex.
        std::lock_guard lock(m_mutex);
        if (!ok)
            break;
        block.clear();
        m_spare.push_back(std::move(block));
    }
    std::lock_guard lock(m_mutex);
    if (!ok) {
        // When only the final send fails, no row was refused, so the failure is placed after the
        // last row sent.
        if (m_failedRow < 0)
            m_failedRow = m_rowsSent;
        m_failed = true;
    }
    m_done = true;
    m_changed.notify_all();
}

bool TRasterStream::Push(std::vector<unsigned char>& block) {
    std::unique_lock lock(m_mutex);
    // The writer blocks here while kWaitingBlocks blocks wait for the thread.
    m_changed.wait(lock, [this] { return m_blocks.size() < kWaitingBlocks || m_failed || m_done; });
    if (m_failed || m_done)
        return false;
    m_blocks.push_back(std::move(block));
    // The moved-from vector is put into a known empty state, then given a reused buffer if one is
    // spare.
    block.clear();
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    lock.unlock();
    m_changed.notify_all();
    return true;
}

bool TRasterStream::Write(const unsigned char* rgb, qsizetype stride, int rows) {
    for (int i = 0; i < rows; ++i) {
        if (m_failed) {
            Join();
            return false;
        }
        const size_t at = m_block.size();
        m_block.resize(at + m_rowBytes);
        // A null rgb pointer writes a row of 255 bytes.
        if (rgb != nullptr)
            std::memcpy(m_block.data() + at, rgb + qsizetype(i) * stride, m_rowBytes);
        else
            std::fill(m_block.begin() + qsizetype(at), m_block.end(), static_cast<unsigned char>(255));
        if (m_block.size() >= m_rowBytes * size_t(m_blockRows)) {
            if (!Push(m_block)) {
                Join();
                return false;
            }
            // Zero capacity means no spare buffer was handed back.
            if (m_block.capacity() == 0)
                m_block.reserve(m_rowBytes * size_t(m_blockRows));
        }
    }
    return true;
}

bool TRasterStream::Close() {
    if (!m_block.empty())
        Push(m_block);
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    Join();
    return !m_failed;
}

void TRasterStream::Abort() noexcept {
    // After Close, or after an earlier Abort, the thread is joined and the raster is closed, so
    // there is nothing to do.
    if (!m_thread.joinable() && m_raster == nullptr)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A thread that has already finished keeps its result, and its link is not given up.
        if (!m_done) {
            m_failed = true;
            m_link.GiveUp();
        }
    }
    m_changed.notify_all();
    Join();
    // The raster stays open when the thread stopped before reaching cupsRasterClose.
    if (m_raster != nullptr) {
        cupsRasterClose(m_raster);
        m_raster = nullptr;
    }
}

void TRasterStream::Join() noexcept {
    if (m_thread.joinable())
        m_thread.join();
}
