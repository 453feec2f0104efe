#pragma once

#include "core/printing/CupsLink.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cups/raster.h>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The rows of one page encoded as PWG raster and written into the open Send-Document request of a
// link, on a thread of the stream's own: the page is drawn while its earlier rows travel to the
// scheduler. Rows wait in a few blocks at most, so a slow scheduler holds the drawing back instead of
// filling memory. The data goes out in large writes, each armed on the link (only a stall counts).
//
// The link belongs to the stream from construction until Close or Abort has returned.
class TRasterStream {
public:
    // Begins the raster and its page header. Throws TPrintError when the header cannot be encoded.
    TRasterStream(TCupsLink& link, const cups_page_header2_t& header);
    ~TRasterStream();
    TRasterStream(const TRasterStream&) = delete;
    TRasterStream& operator=(const TRasterStream&) = delete;

    // Queues rows of cupsBytesPerLine bytes each (rgb null: blank paper). False once the scheduler has
    // not taken the data; the stream is then stopped and its link may have timed out.
    bool Write(const unsigned char* rgb, qsizetype stride, int rows);
    // Waits until every row and the end of the raster have gone out; false when they did not.
    bool Close();
    // Stops at once: a write under way is given up within a slice of the link's wait.
    void Abort() noexcept;

    // The first row the scheduler did not take, and the HTTP status it answered.
    int FailedRow() const { return m_failedRow; }
    http_status_t Status() const { return m_status; }

private:
    static ssize_t WriteEncoded(void* context, unsigned char* buffer, size_t length);
    bool SendPending();
    void Run();
    // Hands a full block to the thread (waiting for room) and gives back an emptied one in its place.
    bool Push(std::vector<unsigned char>& block);
    void Join() noexcept;

    TCupsLink& m_link;
    const size_t m_rowBytes;
    const int m_blockRows;
    cups_raster_t* m_raster = nullptr;
    std::vector<unsigned char> m_pending; // encoded, not yet written
    std::vector<unsigned char> m_block;   // rows being gathered by the writer

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<unsigned char>> m_blocks; // rows waiting for the thread
    std::vector<std::vector<unsigned char>> m_spare; // emptied blocks, for reuse
    bool m_closing = false;
    std::atomic<bool> m_failed{false};
    bool m_done = false; // the thread has ended
    int m_rowsSent = 0;
    int m_failedRow = -1;
    http_status_t m_status = HTTP_STATUS_CONTINUE;
    std::thread m_thread;
};
