/*
 * Gives each work step a fixed name and copies the per-step totals into a plain array for readers
 * on any thread.
 */
#include "core/engine/StepTimes.h"

QString TStepTimes::Name(TWorkStep step) {
    switch (step) {
    case TWorkStep::Printers:
        return QStringLiteral("printers");
    case TWorkStep::FollowUp:
        return QStringLiteral("follow_up");
    case TWorkStep::Choice:
        return QStringLiteral("choice");
    case TWorkStep::Printer:
        return QStringLiteral("printer");
    case TWorkStep::Load:
        return QStringLiteral("load");
    case TWorkStep::Colour:
        return QStringLiteral("colour");
    case TWorkStep::Previews:
        return QStringLiteral("previews");
    case TWorkStep::Journal:
        return QStringLiteral("journal");
    case TWorkStep::OpenJob:
        return QStringLiteral("open_job");
    case TWorkStep::Page:
        return QStringLiteral("page");
    case TWorkStep::CleanUp:
        return QStringLiteral("clean_up");
    // Count only sizes the arrays, so it gets an empty name.
    case TWorkStep::Count:
        break;
    }
    return {};
}

std::array<TStepTimes::TEntry, std::size_t(TWorkStep::Count)> TStepTimes::Snapshot() const {
    std::array<TEntry, std::size_t(TWorkStep::Count)> entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].Name = Name(TWorkStep(i));
        // Each counter is read on its own with relaxed order, so a snapshot taken during an Add
        // can pair a new total with the old count. Nanoseconds become milliseconds: 2,500,000
        // becomes 2.5.
        entries[i].TotalMs = double(m_slots[i].Nanoseconds.load(std::memory_order_relaxed)) / 1e6;
        entries[i].Times = m_slots[i].Times.load(std::memory_order_relaxed);
    }
    return entries;
}
