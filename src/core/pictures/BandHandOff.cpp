/*
 * The decoder and the finishing thread share one mutex and one condition variable, and every
 * change of queue, slot or failure state is announced on it. The decoder also waits on it, for a
 * slot to free up or for the queue to drain. Slot i stays marked in m_busy from Hand until the
 * thread has finished that band, so the decoder never refills rows the thread still reads.
 */
#include "core/pictures/BandHandOff.h"

#include <system_error>
#include <utility>

TBandHandOff::TBandHandOff(int slots, TFinish finish)
    : m_finish(std::move(finish)), m_busy(size_t(slots > 0 ? slots : 1), false) {
    try {
        m_thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // No thread to be had: the bands are finished as they come, on the decoder's thread.
    }
}

TBandHandOff::~TBandHandOff() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        // Clearing the queue drops bands not yet started; a band already in hand still finishes,
        // because join waits for it.
        m_waiting.clear();
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TBandHandOff::RethrowFailure() {
    if (m_failure)
        std::rethrow_exception(m_failure);
}

int TBandHandOff::NextSlot() {
    std::unique_lock lock(m_mutex);
    const int slot = m_next;
    // Waits for the one slot m_next points at, not for any free slot, so slots are filled strictly
    // in turn: with 3 slots it gives 0, 1, 2, 0, and the fourth call waits until the band in slot
    // 0 is finished.
    m_changed.wait(lock, [this, slot] { return m_failure || !m_busy[size_t(slot)]; });
    RethrowFailure();
    m_next = (m_next + 1) % int(m_busy.size());
    return slot;
}

void TBandHandOff::Hand(int slot, int first, int count) {
    // Without a thread the band is finished here, and what it throws goes straight to the caller.
    if (!m_thread.joinable()) {
        m_finish(slot, first, count);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        RethrowFailure();
        // Marked busy under the same lock as the push, so NextSlot cannot give this slot out again
        // before the thread frees it.
        m_busy[size_t(slot)] = true;
        m_waiting.push_back({slot, first, count});
    }
    m_changed.notify_all();
}

void TBandHandOff::Finish() {
    std::unique_lock lock(m_mutex);
    // m_working matters because the queue is already empty while the thread is still finishing the
    // last band it took.
    m_changed.wait(lock, [this] { return m_failure || (m_waiting.empty() && !m_working); });
    RethrowFailure();
}

void TBandHandOff::Loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
        if (m_stop)
            return;
        const TBand band = m_waiting.front();
        m_waiting.pop_front();
        m_working = true;
        // Unlocked while finishing, so the decoder can take slots and hand bands over meanwhile.
        lock.unlock();
        std::exception_ptr failure;
        try {
            m_finish(band.Slot, band.First, band.Count);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_working = false;
        m_busy[size_t(band.Slot)] = false;
        if (failure) {
            // Kept for the decoder, which stops at its next call: the bands after it are dropped.
            m_failure = failure;
            m_waiting.clear();
        }
        m_changed.notify_all();
        // After a failure the thread ends; every later call of the decoder sees m_failure and
        // rethrows it.
        if (m_failure)
            return;
    }
}
