/*
 * Holds the JSON API's route table and finds a route by its path alone. The method in the entry is
 * not compared here, so a request with the wrong method still finds its route and the caller must
 * check the method.
 */
#include "web/ApiRoutes.h"

#include "web/ActionApi.h"
#include "web/JournalApi.h"
#include "web/ReadingApi.h"
#include "web/SessionApi.h"

const QList<TRoute>& ApiRoutes() {
    // A function-local static, built on the first call. The reference it returns, and every
    // pointer FindRoute hands out, stays valid for the rest of the program.
    static const QList<TRoute> routes{
        {"POST", QStringLiteral("/api/v1/login"), true, SessionApi::Login},
        {"POST", QStringLiteral("/api/v1/logout"), false, SessionApi::Logout},
        {"GET", QStringLiteral("/api/v1/session"), true, SessionApi::Session},
        {"GET", QStringLiteral("/api/v1/status"), false, ReadingApi::Status},
        {"GET", QStringLiteral("/api/v1/queue"), false, ReadingApi::Queue},
        {"GET", QStringLiteral("/api/v1/printers"), false, ReadingApi::Printers},
        {"GET", QStringLiteral("/api/v1/log"), false, ReadingApi::Log},
        {"GET", QStringLiteral("/api/v1/history"), false, JournalApi::History},
        {"GET", QStringLiteral("/api/v1/statistics"), false, JournalApi::Statistics},
        {"POST", QStringLiteral("/api/v1/spool/start"), false, ActionApi::SpoolStart},
        {"POST", QStringLiteral("/api/v1/spool/stop"), false, ActionApi::SpoolStop},
        {"POST", QStringLiteral("/api/v1/orders/action"), false, ActionApi::OrderAction},
        {"POST", QStringLiteral("/api/v1/printers/action"), false, ActionApi::PrinterAction},
        {"POST", QStringLiteral("/api/v1/reprint"), false, ActionApi::Reprint},
    };
    return routes;
}

// Linear, case-sensitive comparison. Every path in the table is distinct, so the first match is
// the only one.
const TRoute* FindRoute(const QString& path) {
    for (const TRoute& route : ApiRoutes())
        if (route.Path == path)
            return &route;
    return nullptr;
}
