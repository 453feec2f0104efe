#pragma once

#include "core/printing/PrintSystem.h"

#include <QByteArray>
#include <QString>
#include <memory>

// The printers of the CUPS scheduler that libcups reaches (CUPS_SERVER, else the system's).

// Where a queue's papers and options come from.
enum class TCupsDescription {
    PpdWhereAvailable, // the queue's PPD when it has one (paper names as the driver writes them)
    IppOnly,           // the IPP attributes alone, as for queues without a PPD
};

// How long the scheduler may keep a request waiting for its answer, and a page's data without progress
// (a large page on a slow link may take longer in all), before the call gives up with
// TPrintSystemTimeout: kCupsTimeoutMs, or the milliseconds in the environment variable
// QARN_CUPS_TIMEOUT_MS (tests shorten it so) as it stands at the first request.
constexpr int kCupsTimeoutMs = 30000;
int CupsTimeoutMs();

std::shared_ptr<IPrintSystem> CreateCupsPrintSystem();
std::shared_ptr<IPrintSystem> CreateCupsPrintSystem(TCupsDescription description);

// A job's name as it goes to the scheduler: UTF-8 of at most kMaxJobTitleBytes bytes (IPP's limit for
// a name; a longer one is refused and the job shows as "Untitled"), cut between characters, with
// control characters (line breaks, tabs, escapes) replaced by "?".
constexpr qsizetype kMaxJobTitleBytes = 255;
QByteArray CupsJobTitle(const QString& title);
