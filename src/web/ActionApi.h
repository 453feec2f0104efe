#pragma once

#include "web/ConsoleContext.h"

// The operator's actions from the console (docs/API.md, "Actions"): the same engine calls the window
// makes, each logged with "(веб: <client address>)". An order or a printer must be one the console
// knows from the engine (the queue, the printers bound to formats): no name from a request reaches the
// file system otherwise.
namespace ActionApi {
// POST /api/v1/spool/start, /api/v1/spool/stop (the stop finishes the picture in hand after the answer).
void SpoolStart(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
                const TRespond& respond);
void SpoolStop(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
               const TRespond& respond);
// POST /api/v1/orders/action {"order", "action": "express|hold|release|to_errors|delete"}
void OrderAction(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
                 const TRespond& respond);
// POST /api/v1/printers/action {"printer", "action": "pause|resume|cancel_jobs"}
void PrinterAction(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
                   const TRespond& respond);
// POST /api/v1/reprint {"rows": [id, …]} or {"order"}, with "copies" (0: as the original)
void Reprint(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
             const TRespond& respond);

// Copies a reprint may ask for at most.
constexpr int kMaxCopies = 999;
} // namespace ActionApi
