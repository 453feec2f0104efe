/*
 * Answers the console's read-only API requests with JSON built from the engine, the engine watch
 * and the journal. Each handler reads what it needs at the moment of the call and hands exactly
 * one response to respond. None of them uses the caller, and only Log looks at the request, for
 * its lines parameter.
 */
#include "web/ReadingApi.h"

#include "core/engine/PrintEngine.h"
#include "web/EngineWatch.h"
#include "web/JournalQueries.h"
#include "web/ViewJson.h"

#include <QJsonArray>

namespace ReadingApi {
void Status(const TConsoleContext& context, const TWebRequest&, const TCaller&, const TRespond& respond) {
    const TServerState state = context.Engine.State();
    QJsonValue inHand;
    // in_hand stays JSON null when the watch has no picture in hand.
    if (const auto& picture = context.Watch.InHand())
        inHand = QJsonObject{{QStringLiteral("order"), picture->Order},
                             {QStringLiteral("picture"), picture->Picture}};
    QJsonValue error;
    // error is an object only in StoppedByError, otherwise null. The stop's lines are joined with
    // newlines into one reason string.
    if (state == TServerState::StoppedByError) {
        const TErrorStop stop = context.Engine.ErrorStop();
        error = QJsonObject{{QStringLiteral("order"), stop.Order},
                            {QStringLiteral("picture"), stop.File},
                            {QStringLiteral("reason"), stop.Lines.join(QLatin1Char('\n'))},
                            {QStringLiteral("journal_fault"), stop.JournalFault}};
    }
    QJsonValue today;
    try {
        // Today's journal sums with the line's name field dropped. A journal error leaves today
        // null instead of failing the whole status.
        QJsonObject sums = ViewJson::StatsLine(context.Journal.Today(QDate::currentDate()));
        sums.remove(QStringLiteral("name"));
        today = sums;
    } catch (const TJournalError&) {
        // Without a journal to read there are no sums: null.
    }
    // state is the API's name for the state and state_text the engine's word for the same one.
    // orders counts orders, while waiting carries the watch's count of waiting pictures.
    respond(TWebResponse::Json({{QStringLiteral("state"), ViewJson::StateName(state)},
                                {QStringLiteral("state_text"), ServerStateWord(state)},
                                {QStringLiteral("spooler_active"), bool(context.Engine.SpoolActive)},
                                {QStringLiteral("stopping"), context.Engine.Stopping()},
                                {QStringLiteral("waiting"), context.Watch.PicturesWaiting()},
                                {QStringLiteral("orders"), context.Watch.Orders().size()},
                                {QStringLiteral("in_hand"), inHand},
                                {QStringLiteral("error"), error},
                                {QStringLiteral("printers"), ViewJson::Printers(context.Watch.Printers())},
                                {QStringLiteral("today"), today}}));
}

void Queue(const TConsoleContext& context, const TWebRequest&, const TCaller&, const TRespond& respond) {
    // The watch supplies the body ready-made, so the response is built as JSON for its content
    // type and then has its body replaced.
    TWebResponse response = TWebResponse::Json({});
    response.Body = context.Watch.QueueBody();
    respond(response);
}

void Printers(const TConsoleContext& context, const TWebRequest&, const TCaller&, const TRespond& respond) {
    respond(TWebResponse::Json({{QStringLiteral("printers"), ViewJson::Printers(context.Watch.Printers())}}));
}

void Log(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
         const TRespond& respond) {
    // Without lines, all kLines lines are returned. With it, lines=50 gives the last 50, while
    // lines=0, lines=abc or any value above kLines gives a 400 and no log.
    int count = TLogRing::kLines;
    if (request.Query.hasQueryItem(QStringLiteral("lines"))) {
        bool number = false;
        count = request.Query.queryItemValue(QStringLiteral("lines")).toInt(&number);
        if (!number || count < 1 || count > TLogRing::kLines) {
            respond(
                TWebResponse::Error(HttpStatus::BadRequest,
                                    QStringLiteral("lines: целое число от 1 до %1").arg(TLogRing::kLines)));
            return;
        }
    }
    respond(TWebResponse::Json(
        {{QStringLiteral("lines"), QJsonArray::fromStringList(context.Watch.Log().Last(count))}}));
}
} // namespace ReadingApi
