#pragma once

#include "web/ConsoleContext.h"

// The print journal as the console reads it (docs/API.md): the history with its filters, and the
// statistics of a period.
namespace JournalApi {
// ?from=YYYY-MM-DD&to=YYYY-MM-DD&q=text&state=&printer=&format=&order=&limit= (limit 1 .. 10000,
// 1000 by default)
void History(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
             const TRespond& respond);
// ?from=YYYY-MM-DD&to=YYYY-MM-DD (today by default; at most kMaxDays days)
void Statistics(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
                const TRespond& respond);

constexpr int kDefaultLimit = 1000;
constexpr int kMaxLimit = 10000;
constexpr int kMaxDays = 3660;
} // namespace JournalApi
