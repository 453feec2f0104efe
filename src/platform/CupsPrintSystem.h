#pragma once

#include "platform/PrintSystem.h"

#include <memory>

// The printers of the CUPS scheduler that libcups reaches (CUPS_SERVER, else the system's).

// Where a queue's papers and options come from.
enum class TCupsDescription {
    PpdWhereAvailable, // the queue's PPD when it has one (paper names as the driver writes them)
    IppOnly,           // the IPP attributes alone, as for queues without a PPD
};

std::shared_ptr<IPrintSystem> CreateCupsPrintSystem();
std::shared_ptr<IPrintSystem> CreateCupsPrintSystem(TCupsDescription description);
