/*
 * Handlers for the operator's actions from the console. Each handler parses the JSON body and
 * looks the action word up in a fixed table. It checks the order or printer name against what
 * TEngineWatch last received from the engine. It then logs the step with the client's address,
 * calls the engine and answers exactly once through respond. Printer errors get a status chosen by
 * exception type, and reprint errors get 409. The spool stop is queued on the event loop so that
 * it runs after the answer.
 */
#include "web/ActionApi.h"

#include "core/engine/PrintEngine.h"
#include "core/files/FolderHandle.h"
#include "core/printing/PrintSystem.h"
#include "web/EngineWatch.h"

#include <QJsonArray>
#include <QTimer>

namespace {
// The shared {"ok": true} answer. PrinterAction copies it before adding a field, so the constant
// itself stays unchanged.
const QJsonObject kOk{{QStringLiteral("ok"), true}};

TWebResponse BadRequest(const QString& reason) {
    return TWebResponse::Error(HttpStatus::BadRequest, reason);
}

// Ties the word a request sends to the engine's action and to the words put into the log line.
template <class TAction> struct TNamedAction {
    const char* Name;
    TAction Action;
    const char* Words; // for the log
};

using TOrderAction = TPrintEngine::TOrderAction;
// The order of the entries is the order in which ActionNames lists them in the 400 answer.
const TNamedAction<TOrderAction> kOrderActions[] = {
    {"express", TOrderAction::Express, "напечатать первым"},
    {"hold", TOrderAction::Hold, "отложить"},
    {"release", TOrderAction::Release, "вернуть в очередь"},
    {"to_errors", TOrderAction::ToErrors, "убрать в ошибки"},
    {"delete", TOrderAction::Delete, "удалить"},
};

enum class TPrinterAction { Pause, Resume, CancelJobs };
const TNamedAction<TPrinterAction> kPrinterActions[] = {
    {"pause", TPrinterAction::Pause, "приостановить"},
    {"resume", TPrinterAction::Resume, "возобновить"},
    {"cancel_jobs", TPrinterAction::CancelJobs, "отменить задания"},
};

// Linear, case-sensitive exact match on Name. The returned pointer points into the static table,
// so it stays valid. An unknown or empty name gives nullptr.
template <class TAction, size_t N>
const TNamedAction<TAction>* FindAction(const TNamedAction<TAction> (&actions)[N], const QString& name) {
    for (const TNamedAction<TAction>& action : actions)
        if (name == QLatin1String(action.Name))
            return &action;
    return nullptr;
}

// For kPrinterActions this gives "pause, resume, cancel_jobs".
template <class TAction, size_t N> QString ActionNames(const TNamedAction<TAction> (&actions)[N]) {
    QStringList names;
    for (const TNamedAction<TAction>& action : actions)
        names << QLatin1String(action.Name);
    return names.join(QStringLiteral(", "));
}

// What stopped a printer action, with the status it is answered with.
TWebResponse PrinterFailure(const std::exception& error) {
    // The exception's UTF-8 message becomes the error text whatever status is chosen.
    const QString reason = QString::fromUtf8(error.what());
    // The types are tested in this order, so an error matching several of them gets the first
    // match's status. An exception matching none of them gives 500.
    if (dynamic_cast<const TPrintRightsError*>(&error))
        return TWebResponse::Error(HttpStatus::Forbidden, reason);
    if (dynamic_cast<const TPrintSystemTimeout*>(&error))
        return TWebResponse::Error(HttpStatus::GatewayTimeout, reason);
    if (dynamic_cast<const TPrintError*>(&error))
        return TWebResponse::Error(HttpStatus::BadGateway, reason);
    return TWebResponse::Error(HttpStatus::InternalError, reason);
}
} // namespace

namespace ActionApi {
void SpoolStart(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
                const TRespond& respond) {
    TPrintEngine& engine = context.Engine;
    // A start requested while a stop is still in progress is refused with 409, not queued.
    if (engine.Stopping()) {
        respond(
            TWebResponse::Error(HttpStatus::Conflict, QStringLiteral("Печать останавливается: подождите")));
        return;
    }
    context.Tell(QStringLiteral("Веб-консоль: СТАРТ"), request);
    // When spooling is already active, Start is skipped and the request is still answered ok.
    if (!engine.SpoolActive)
        engine.Start();
    respond(TWebResponse::Json(kOk));
}

void SpoolStop(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
               const TRespond& respond) {
    TPrintEngine& engine = context.Engine;
    context.Tell(QStringLiteral("Веб-консоль: СТОП"), request);
    // The stop waits for the picture in hand and keeps events running meanwhile: it runs after this
    // answer, outside the request's handling.
    if (engine.SpoolActive && !engine.Stopping())
        QTimer::singleShot(0, context.Owner, [&engine] {
            if (engine.SpoolActive && !engine.Stopping())
                engine.Stop();
        });
    respond(TWebResponse::Json(kOk));
}

void OrderAction(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
                 const TRespond& respond) {
    const std::optional<QJsonObject> body = JsonBody(request);
    // An empty body is an empty object, so it passes here and is refused at the name checks below.
    if (!body) {
        respond(BadRequest(QStringLiteral("Тело запроса: объект JSON")));
        return;
    }
    // A missing or non-string "order" becomes an empty string, and IsPlainName then decides.
    const QString order = body->value(QStringLiteral("order")).toString();
    const auto* action = FindAction(kOrderActions, body->value(QStringLiteral("action")).toString());
    if (!IsPlainName(order) || !action) {
        respond(BadRequest(QStringLiteral("Нужны order и action (") + ActionNames(kOrderActions) +
                           QLatin1Char(')')));
        return;
    }
    // The check is against the queue the watch last received. An order the engine has not yet
    // signalled gets 404.
    const QList<TOrderView>& orders = context.Watch.Orders();
    if (std::none_of(orders.begin(), orders.end(),
                     [&order](const TOrderView& view) { return view.Name == order; })) {
        respond(
            TWebResponse::Error(HttpStatus::NotFound, QStringLiteral("Заказа %1 нет в очереди").arg(order)));
        return;
    }
    context.Tell(QStringLiteral("Веб-консоль: %1 заказ %2").arg(QString::fromUtf8(action->Words), order),
                 request);
    // Only ToErrors passes a reason text; every other action passes an empty string.
    context.Engine.ActOnOrder(order, action->Action,
                              action->Action == TOrderAction::ToErrors
                                  ? QStringLiteral("убран в ошибки оператором из веб-консоли")
                                  : QString());
    respond(TWebResponse::Json(kOk));
}

void PrinterAction(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
                   const TRespond& respond) {
    const std::optional<QJsonObject> body = JsonBody(request);
    if (!body) {
        respond(BadRequest(QStringLiteral("Тело запроса: объект JSON")));
        return;
    }
    const QString printer = body->value(QStringLiteral("printer")).toString();
    const auto* action = FindAction(kPrinterActions, body->value(QStringLiteral("action")).toString());
    if (!IsPlainName(printer) || !action) {
        respond(BadRequest(QStringLiteral("Нужны printer и action (") + ActionNames(kPrinterActions) +
                           QLatin1Char(')')));
        return;
    }
    const QList<TPrinterView>& printers = context.Watch.Printers();
    if (std::none_of(printers.begin(), printers.end(),
                     [&printer](const TPrinterView& view) { return view.Name == printer; })) {
        respond(TWebResponse::Error(
            HttpStatus::NotFound, QStringLiteral("Принтер %1 не привязан ни к одному формату").arg(printer)));
        return;
    }
    context.Tell(QStringLiteral("Веб-консоль: %1 принтер %2").arg(QString::fromUtf8(action->Words), printer),
                 request);
    // A copy of kOk, so that the cancel count can be added without touching the shared constant.
    QJsonObject answer = kOk;
    try {
        switch (action->Action) {
        case TPrinterAction::Pause:
            context.Engine.PausePrinter(printer);
            break;
        case TPrinterAction::Resume:
            context.Engine.ResumePrinter(printer);
            break;
        case TPrinterAction::CancelJobs:
            // Whatever CancelWaitingJobs returns is sent back as "cancelled".
            answer.insert(QStringLiteral("cancelled"), context.Engine.CancelWaitingJobs(printer));
            break;
        }
    } catch (const std::exception& error) {
        // The failure is logged before answering, so the log shows it as well as the client.
        context.Tell(QStringLiteral("Веб-консоль: не выполнено: ") + QString::fromUtf8(error.what()),
                     request);
        respond(PrinterFailure(error));
        return;
    }
    respond(TWebResponse::Json(answer));
}

void Reprint(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
             const TRespond& respond) {
    const std::optional<QJsonObject> body = JsonBody(request);
    if (!body) {
        respond(BadRequest(QStringLiteral("Тело запроса: объект JSON")));
        return;
    }
    const QJsonValue copiesValue = body->value(QStringLiteral("copies"));
    // A missing "copies" means 0. A value that is not an integer, such as 2.5 or "3", becomes -1
    // and is refused. 1000 is refused because it exceeds kMaxCopies (999).
    const int copies = copiesValue.isUndefined() ? 0 : copiesValue.toInt(-1);
    if (copies < 0 || copies > kMaxCopies) {
        respond(BadRequest(QStringLiteral("copies: от 0 до %1").arg(kMaxCopies)));
        return;
    }
    QList<qint64> rows;
    // Bad entries are dropped without an error. Non-numbers and values below 1 are skipped and
    // fractions are truncated, so [3, 0, "x", 4.7] gives [3, 4]. A "rows" that is not an array
    // gives no rows.
    for (const QJsonValue& row : body->value(QStringLiteral("rows")).toArray())
        if (row.isDouble() && row.toDouble() >= 1)
            rows << qint64(row.toDouble());
    const QString order = body->value(QStringLiteral("order")).toString();
    // Exactly one of rows or order must be present. Both empty, such as rows [0] with no order, or
    // both given, answers 400.
    if (rows.isEmpty() == order.isEmpty() || (!order.isEmpty() && !IsPlainName(order))) {
        respond(BadRequest(QStringLiteral("Нужны rows (номера строк журнала) или order")));
        return;
    }
    QStringList placed;
    try {
        if (!order.isEmpty()) {
            context.Tell(QStringLiteral("Веб-консоль: напечатать снова заказ %1").arg(order), request);
            // The name of the order the engine placed for the reprint is collected for the answer.
            placed << context.Engine.ReprintOrder(order, copies).Order;
        } else {
            QStringList ids;
            for (const qint64 row : std::as_const(rows))
                ids << QString::number(row);
            context.Tell(QStringLiteral("Веб-консоль: напечатать снова строки журнала %1")
                             .arg(ids.join(QStringLiteral(", "))),
                         request);
            for (const TReprint& reprint : context.Engine.Reprint(rows, copies))
                placed << reprint.Order;
        }
    } catch (const std::exception& error) {
        // Any engine error on a reprint is answered 409 with its message. Unlike PrinterAction, no
        // log line is written for it.
        respond(TWebResponse::Error(HttpStatus::Conflict, QString::fromUtf8(error.what())));
        return;
    }
    // The answer lists the names of the placed orders, one for an order reprint and one per
    // returned reprint for rows.
    respond(TWebResponse::Json({{QStringLiteral("orders"), QJsonArray::fromStringList(placed)}}));
}
} // namespace ActionApi
