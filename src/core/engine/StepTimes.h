#pragma once

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

// The parts of the worker's passes and of a picture's print.
enum class TWorkStep : int {
    Printers, // the one look at the printers of a pass
    FollowUp, // jobs sent earlier followed (and the journal recovered)
    Choice,   // the next picture chosen in the queue (and the queue's view published)
    Printer,  // the picture's printer in turn made ready with its settings
    Load,     // the picture read and decoded
    Colour,   // its colour transform and gamma
    Previews, // both previews drawn
    Journal,  // the journal's rows written and committed
    OpenJob,  // waiting for the job to be created beyond the preview it overlaps
    Page,     // the page rendered and streamed, the job finished and released
    CleanUp,  // the picture moved out of the order (into Data/Sent) and the order's end
    Count
};

// How long the worker spent in each step, summed since the engine began, and how often: the bench
// divides it by the pictures printed to see where a picture's time goes. Always on; a step costs two
// clock reads and two atomic adds. Readable from any thread.
class TStepTimes {
public:
    struct TEntry {
        QString Name;
        double TotalMs = 0;
        std::int64_t Times = 0;
    };

    void Add(TWorkStep step, std::chrono::steady_clock::duration took) noexcept {
        auto& slot = m_slots[std::size_t(step)];
        slot.Nanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count(),
                                   std::memory_order_relaxed);
        slot.Times.fetch_add(1, std::memory_order_relaxed);
    }
    // Every step, in the order of TWorkStep.
    std::array<TEntry, std::size_t(TWorkStep::Count)> Snapshot() const;
    static QString Name(TWorkStep step);

private:
    struct TSlot {
        std::atomic<std::int64_t> Nanoseconds{0};
        std::atomic<std::int64_t> Times{0};
    };
    std::array<TSlot, std::size_t(TWorkStep::Count)> m_slots;
};

// Adds the time from its making to its end (or to Stop) to one step.
class TStepTimer {
public:
    TStepTimer(TStepTimes* times, TWorkStep step) noexcept
        : m_times(times), m_step(step), m_start(std::chrono::steady_clock::now()) {}
    ~TStepTimer() { Stop(); }
    TStepTimer(const TStepTimer&) = delete;
    TStepTimer& operator=(const TStepTimer&) = delete;
    void Stop() noexcept {
        if (m_times != nullptr)
            m_times->Add(m_step, std::chrono::steady_clock::now() - m_start);
        m_times = nullptr;
    }

private:
    TStepTimes* m_times;
    TWorkStep m_step;
    std::chrono::steady_clock::time_point m_start;
};
