/*
 * Turns the printer statuses that CUPS reports into the words shown to the operator and into the
 * choice of whether a printer may be given jobs. The free functions read a status's state,
 * accepting flag and reason keywords. TPrinterWatch keeps the last snapshot and the list of
 * printers and expects Update with each new look; Update returns log lines only for what changed.
 * Usable, StatusOf and Views answer from what Update stored, and before the first Update every
 * printer counts as usable.
 */
#include "core/engine/PrinterStates.h"

namespace {
// A reason's keyword without its severity suffix, and whether it is a mere report.
QString ReasonKeyword(const QString& reason, bool* report = nullptr) {
    // Only the first matching suffix is cut: "media-jam-error" gives "media-jam" with report
    // false, "media-empty-report" gives report true, and "paused" comes back whole.
    for (const char* suffix : {"-error", "-warning", "-report"}) {
        const QLatin1StringView s(suffix);
        if (reason.endsWith(s)) {
            if (report)
                *report = s == QLatin1StringView("-report");
            return reason.left(reason.size() - s.size());
        }
    }
    if (report)
        *report = false;
    return reason;
}

struct TReasonWord {
    const char* Keyword;
    const char* Word;
};

// Reasons that stop printing, in the order the operator is told of them.
constexpr TReasonWord kStoppingReasons[] = {
    {"media-empty", "нет бумаги"},
    {"media-needed", "нет бумаги"},
    {"media-jam", "замятие бумаги"},
    {"door-open", "открыта крышка"},
    {"cover-open", "открыта крышка"},
    {"toner-empty", "нет чернил или ленты"},
    {"marker-supply-empty", "нет чернил или ленты"},
    {"offline", "не в сети"},
    {"paused", "остановлен"},
};

// The word of the first reason that stops printing; empty when none does.
QString StoppingWord(const TPrinterStatus& status) {
    // The table is the outer loop, so its order sets the priority, not the order of the reasons: a
    // status with "offline" and "media-jam-warning" yields the jam word. Warnings count as
    // stopping; only "-report" is passed over.
    for (const TReasonWord& known : kStoppingReasons) {
        for (const QString& reason : status.Reasons) {
            bool report = false;
            if (ReasonKeyword(reason, &report) == QLatin1StringView(known.Keyword) && !report)
                return QString::fromUtf8(known.Word);
        }
    }
    return {};
}

bool HasErrorReason(const TPrinterStatus& status) {
    // Any "-error" reason blocks jobs, including keywords missing from the table.
    for (const QString& reason : status.Reasons)
        if (reason.endsWith(QLatin1StringView("-error")))
            return true;
    return false;
}

const QString kReady = QStringLiteral("готов");
} // namespace

bool CanTakeJobs(const TPrinterStatus& status) {
    // A Processing printer still takes jobs as long as the other checks pass.
    return status.State != TPrinterStatus::TState::Stopped && status.Accepting &&
           StoppingWord(status).isEmpty() && !HasErrorReason(status);
}

QString PrinterStateWord(const TPrinterStatus* status, bool reachable) {
    // The checks run from the broadest down: unreachable, then not installed, then a stopping
    // reason ahead of the Stopped state, so a paused printer without paper shows the paper word.
    if (!reachable)
        return QStringLiteral("нет связи с CUPS");
    if (!status)
        return QStringLiteral("не установлен");
    if (const QString word = StoppingWord(*status); !word.isEmpty())
        return word;
    if (status->State == TPrinterStatus::TState::Stopped)
        return QStringLiteral("остановлен");
    if (!status->Accepting)
        return QStringLiteral("не принимает задания");
    if (HasErrorReason(*status))
        return QStringLiteral("ошибка");
    return status->State == TPrinterStatus::TState::Processing ? QStringLiteral("печатает") : kReady;
}

QString MarkerText(const TPrinterStatus& status) {
    QStringList parts;
    for (qsizetype i = 0; i < status.MarkerNames.size(); ++i) {
        // A name without a matching level, or with a negative one, shows "?": names {Black, Cyan}
        // with levels {40} give "Black 40%, Cyan ?".
        const int level = i < status.MarkerLevels.size() ? status.MarkerLevels.at(i) : -1;
        parts << status.MarkerNames.at(i) + QLatin1Char(' ') +
                     (level >= 0 ? QString::number(level) + QLatin1Char('%') : QStringLiteral("?"));
    }
    return parts.join(QStringLiteral(", "));
}

const TPrinterStatus* TPrinterWatch::Find(const QString& name) const {
    for (const TPrinterStatus& status : m_snapshot.Printers)
        if (status.Name == name)
            return &status;
    return nullptr;
}

bool TPrinterWatch::Usable(const QString& name) const {
    if (!m_known)
        return true;
    const TPrinterStatus* status = Find(name);
    return m_snapshot.Reachable && status && CanTakeJobs(*status);
}

QStringList TPrinterWatch::Update(const TPrintersSnapshot& snapshot, const QStringList& printers) {
    QStringList lines;
    // The old snapshot is kept but marked unreachable, and the line is logged once until the link
    // returns.
    if (!snapshot.Reachable) {
        // Nothing is known while the system does not answer: the last look stands, marked unreachable.
        if (!m_unreachableReported)
            lines << QStringLiteral("Нет связи с CUPS: печать ждёт принтеров");
        m_unreachableReported = true;
        m_snapshot.Reachable = false;
        m_known = true;
        m_printers = printers;
        return lines;
    }
    if (m_unreachableReported)
        lines << QStringLiteral("Связь с CUPS восстановлена");
    m_unreachableReported = false;
    m_snapshot = snapshot;
    m_printers = printers;
    m_known = true;
    for (const QString& name : printers) {
        const TPrinterStatus* status = Find(name);
        // Busy or idle is the same to the operator: the printer takes pictures.
        QString word = PrinterStateWord(status);
        // Idle and printing both become the ready word, so a change between them logs nothing.
        if (status && CanTakeJobs(*status))
            word = kReady;
        const auto last = m_reported.constFind(name);
        // A printer seen for the first time is logged only if it is not ready; after that, a line
        // is logged each time its word changes.
        const bool news = last == m_reported.constEnd() ? word != kReady : *last != word;
        m_reported.insert(name, word);
        if (!news)
            continue;
        QString line = QStringLiteral("Принтер ") + name + QStringLiteral(": ") + word;
        if (status && !status->Message.isEmpty() && word != kReady)
            line += QStringLiteral(" (") + status->Message + QLatin1Char(')');
        lines << line;
    }
    return lines;
}

std::optional<TPrinterStatus> TPrinterWatch::StatusOf(const QString& name) const {
    // While CUPS is unreachable no status is given, even though the old snapshot is still held.
    const TPrinterStatus* status = m_snapshot.Reachable ? Find(name) : nullptr;
    return status ? std::optional<TPrinterStatus>(*status) : std::nullopt;
}

QList<TPrinterView> TPrinterWatch::Views() const {
    QList<TPrinterView> views;
    for (const QString& name : m_printers) {
        const TPrinterStatus* status = m_snapshot.Reachable ? Find(name) : nullptr;
        TPrinterView view;
        view.Name = name;
        view.State = PrinterStateWord(status, m_snapshot.Reachable);
        if (status) {
            view.Message = status->Message;
            view.Markers = MarkerText(*status);
            view.QueuedJobs = status->QueuedJobs;
            view.Paused = status->State == TPrinterStatus::TState::Stopped;
        }
        // Usable is false for every listed printer while CUPS is unreachable once a look has been
        // taken.
        view.Usable = Usable(name);
        views << view;
    }
    return views;
}
