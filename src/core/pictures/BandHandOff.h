#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A second thread that finishes bands of decoded rows (converts their colours, places them into the
// picture turned) while the decoder goes on with the next ones: decoding a row is one core's work, and
// what follows it need not wait on that core.
//
// The decoder fills the slots of a small ring in turn (NextSlot waits until the thread is done with
// the next one), hands each band over with its slot (Hand), and at the end waits for every band
// (Finish). Bands are finished in the order they were handed over, one at a time. When no thread can
// be had, each band is finished at once on the decoder's thread.
//
// What the finishing throws stops the thread; it comes out of the decoder's next NextSlot, Hand or
// Finish. Destroyed before Finish (the decoding failed), the hand-off waits for the band in hand and
// drops the others: nothing the finishing reads or writes may go before it.
class TBandHandOff {
public:
    // Finishes `count` rows from row `first` on, held in slot `slot`.
    using TFinish = std::function<void(int slot, int first, int count)>;

    TBandHandOff(int slots, TFinish finish);
    ~TBandHandOff();
    TBandHandOff(const TBandHandOff&) = delete;
    TBandHandOff& operator=(const TBandHandOff&) = delete;

    // The slot to fill next, once the thread is done with what it held.
    int NextSlot();
    // The band in `slot` (the one NextSlot gave) is decoded.
    void Hand(int slot, int first, int count);
    // Every band handed over is finished.
    void Finish();

private:
    struct TBand {
        int Slot, First, Count;
    };
    void Loop();
    // Rethrows what the finishing threw; called with the lock held.
    void RethrowFailure();

    TFinish m_finish;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TBand> m_waiting;
    std::vector<bool> m_busy; // the slots handed over and not finished yet
    int m_next = 0;           // the slot NextSlot gives
    bool m_working = false;   // the thread finishes a band now
    bool m_stop = false;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: starts once everything above is ready
};
