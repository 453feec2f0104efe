#pragma once

#include "web/ConsoleContext.h"

// What the console reads of the engine (docs/API.md, "Reading"): the state with the picture in hand
// and today's sums, the queue, the printers, the last log lines.
namespace ReadingApi {
void Status(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
            const TRespond& respond);
void Queue(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
           const TRespond& respond);
void Printers(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
              const TRespond& respond);
// ?lines=n (1 .. 200, all 200 by default)
void Log(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
         const TRespond& respond);
} // namespace ReadingApi
