#pragma once

#include "core/printing/PrintSystem.h"

#include <QString>
#include <memory>

// Starts a job of one page on the named CUPS queue, its page streamed as PWG raster. The job is held
// until its page is whole, then released; one not finished is cancelled. Throws TPrintError when the
// queue refuses the job, TPrintSystemTimeout when the scheduler does not answer in time.
std::unique_ptr<IPrintJob> StartCupsJob(const QString& printer, const TJobTicket& ticket);
