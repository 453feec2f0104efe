/*
 * Answers the journal's history and statistics requests. Each handler reads and checks its query
 * parameters, asks context.Journal, and passes exactly one response to respond. A wrong parameter
 * is thrown as TBadParameter from wherever it is read, including inside argument lists, and
 * becomes a 400 carrying its reason. A journal that cannot be read (TJournalError) becomes a 503.
 */
#include "web/JournalApi.h"

#include "core/journal/JournalView.h"
#include "web/JournalQueries.h"
#include "web/ViewJson.h"

#include <QJsonArray>
#include <optional>

namespace {
// A parameter that is wrong, with the reason for the client.
struct TBadParameter {
    QString Reason;
};

// The day of a parameter: an invalid date when it is missing; TBadParameter when it is no day.
QDate DayParameter(const TWebRequest& request, const QString& name) {
    const QString text = QueryValue(request, name);
    if (text.isEmpty())
        return {};
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid())
        throw TBadParameter{name + QStringLiteral(": день в виде ГГГГ-ММ-ДД")};
    return day;
}

TWebResponse JournalFailure(const TJournalError& error) {
    return TWebResponse::Error(HttpStatus::ServiceUnavailable, QStringLiteral("Журнал печати не читается: ") +
                                                                   QString::fromUtf8(error.what()));
}
} // namespace

namespace JournalApi {
void History(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
             const TRespond& respond) {
    const auto text = [&request](const QString& name) { return QueryValue(request, name); };
    try {
        // An absent or empty limit keeps the default of 1000. A non-number, 0, or anything above
        // kMaxLimit gives 400. For example, "abc" fails toInt, and "20000" is out of range.
        int limit = kDefaultLimit;
        if (!text(QStringLiteral("limit")).isEmpty()) {
            bool number = false;
            limit = text(QStringLiteral("limit")).toInt(&number);
            if (!number || limit < 1 || limit > kMaxLimit)
                throw TBadParameter{QStringLiteral("limit: целое число от 1 до %1").arg(kMaxLimit)};
        }
        // DayParameter may throw while the arguments are being evaluated; the try block catches
        // that too.
        TPrintJournal::TFilter filter =
            HistoryFilter(text(QStringLiteral("q")), DayParameter(request, QStringLiteral("from")),
                          DayParameter(request, QStringLiteral("to")), limit);
        filter.State = text(QStringLiteral("state"));
        // An empty state means no filter on state. Any other value must be one of JournalStates(),
        // and the error lists them all.
        if (!filter.State.isEmpty() && !JournalStates().contains(filter.State))
            throw TBadParameter{QStringLiteral("state: одно из ") +
                                JournalStates().join(QStringLiteral(", "))};
        // Printer, format and order are passed to the filter unchecked; an empty value presumably
        // leaves that field unfiltered, as with state.
        filter.Printer = text(QStringLiteral("printer"));
        filter.Format = text(QStringLiteral("format"));
        filter.Order = text(QStringLiteral("order"));
        QJsonArray rows;
        for (const TJournalEntry& entry : context.Journal.History(filter))
            rows.append(ViewJson::HistoryRow(entry));
        respond(TWebResponse::Json({{QStringLiteral("rows"), rows}}));
    } catch (const TBadParameter& bad) {
        respond(TWebResponse::Error(HttpStatus::BadRequest, bad.Reason));
    } catch (const TJournalError& error) {
        respond(JournalFailure(error));
    }
}

void Statistics(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
                const TRespond& respond) {
    try {
        const QDate today = QDate::currentDate();
        const QDate from = DayParameter(request, QStringLiteral("from"));
        const QDate to = DayParameter(request, QStringLiteral("to"));
        // Each missing bound defaults to today. So no parameters means today alone, and giving
        // only from means from that day up to today.
        const TStatsPeriod period = StatsPeriod(TStatsPeriodKind::Custom, today,
                                                from.isValid() ? from : today, to.isValid() ? to : today);
        // This caps the span at kMaxDays before the journal is read, so a very long period never
        // triggers a full scan.
        if (period.Days() > kMaxDays)
            throw TBadParameter{QStringLiteral("Период не больше %1 дней").arg(kMaxDays)};
        respond(TWebResponse::Json(ViewJson::Statistics(context.Journal.Statistics(period))));
    } catch (const TBadParameter& bad) {
        respond(TWebResponse::Error(HttpStatus::BadRequest, bad.Reason));
    } catch (const TJournalError& error) {
        respond(JournalFailure(error));
    }
}
} // namespace JournalApi
