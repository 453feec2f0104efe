#pragma once

#include "core/printing/CupsLink.h"
#include "core/printing/PrintSystem.h"

#include <QList>
#include <QString>
#include <cups/cups.h>
#include <memory>

// The requests the CUPS print system makes of the scheduler over a TCupsLink, and the readers of its
// answers. Each request throws TPrintSystemTimeout when the scheduler does not answer it in time.

struct TIppDelete {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using TIpp = std::unique_ptr<ipp_t, TIppDelete>;

struct TDestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using TDest = std::unique_ptr<cups_dest_t, TDestFree>;

struct TInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using TInfo = std::unique_ptr<cups_dinfo_t, TInfoFree>;

// libcups's last error on this thread.
QString LastCupsError();

// The destination of exactly that queue name (not an instance) as the scheduler describes the queue,
// its attributes as the destination's options (what cupsGetNamedDest gives, without looking further
// afield when the scheduler says nothing); null when no such queue is installed.
TDest QueueDest(TCupsLink& link, const QString& name);
// Whether the destination is a class of printers rather than a printer.
bool IsClass(const cups_dest_t& dest);

// Sends a request about one job (Release-Job, Cancel-Job, Get-Job-Attributes); its status. The
// response of Get-Job-Attributes is handed over when asked for.
ipp_status_t JobRequest(TCupsLink& link, ipp_op_t operation, int jobId, ipp_t** response = nullptr);
// Sends an operator's request on a printer (Pause-Printer, Resume-Printer); its status. No password is
// ever asked for (AskNoPasswords): a scheduler that wants one has the request refused.
ipp_status_t PrinterRequest(TCupsLink& link, ipp_op_t operation, const QString& printer);
// Why the scheduler gave no IPP answer to the last request of this thread: the refusal libcups read
// from its HTTP status (forbidden, not authenticated, …), else that it could not be reached.
ipp_status_t UnansweredStatus();
// From here on this thread's requests never ask for a password (libcups would read one from the
// terminal): a scheduler that wants one refuses the request.
void AskNoPasswords();
// Throws what the status of an operator's request on a printer means, when it is no success:
// TPrintRightsError for lack of rights (forbidden, not-authorized, not-authenticated, or the password
// it asked for not given), TPrintError naming the request and the scheduler's reason for any other.
void ThrowIfOperatorRefused(ipp_status_t status, const QString& request, const QString& printer,
                            const QString& reason);
// The name of the user this process runs as.
QString ProcessUserName();

// What a job-state value says of the job.
TJobStatus StatusOfJobState(int state);

// Get-Jobs for every user's jobs; the response, or null when the scheduler refused.
TIpp GetJobs(TCupsLink& link, const char* whichJobs);
// The jobs of a response, one per job group, those without a number left out.
QList<TJobRecord> ReadJobs(ipp_t* response);
