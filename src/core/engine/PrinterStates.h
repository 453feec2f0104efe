#pragma once

#include "core/printing/PrintSystem.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

// What a queue's state means for the printer turn and for the operator.

// Whether the queue can take a picture now: not stopped, accepting jobs, and no state reason that
// stops printing (paper out or needed, a jam, an open door, offline, paused, ink or toner out, any
// "-error").
bool CanTakeJobs(const TPrinterStatus& status);

// The state in the operator's words: "готов", "печатает", "остановлен", "нет бумаги", "замятие бумаги",
// "открыта крышка", "нет чернил или ленты", "не в сети", "не принимает задания", "ошибка"; "не установлен"
// without a status, "нет связи с CUPS" when the system did not answer.
QString PrinterStateWord(const TPrinterStatus* status, bool reachable = true);

// The marker levels the queue reports, as "Black 80%, Cyan 40%" ("?" for an unknown level).
QString MarkerText(const TPrinterStatus& status);

// One printer as the queue page lists it.
struct TPrinterView {
    QString Name;
    QString State;
    QString Message;
    QString Markers;
    int QueuedJobs = 0;
    bool Usable = false;
    bool Paused = false; // the queue is stopped (Pause-Printer or cupsdisable)
    // Prints left on the loaded media: from the driver's marker levels, or counted down from what the
    // operator loaded; -1 when neither tells. Low: at or below the printer's threshold.
    int Remaining = -1;
    int Threshold = 20;
    bool Low = false;

    bool operator==(const TPrinterView&) const = default;
};
Q_DECLARE_METATYPE(TPrinterView)

// The last known states of the printers that matter, and what changed since the last look. A change
// is what the operator must hear of: a printer that stops taking pictures, one that takes them again,
// one that went from the system, the system not answering; a printer that is merely busy is no news.
class TPrinterWatch {
public:
    // Takes a new look for the printers named; returns one log line per change.
    QStringList Update(const TPrintersSnapshot& snapshot, const QStringList& printers);
    // The printers named in the last look, in that order.
    QList<TPrinterView> Views() const;

    // Whether anything is known yet (before the first look every installed printer counts as usable).
    bool Known() const { return m_known; }
    bool Reachable() const { return m_snapshot.Reachable; }
    // Whether the installed printer of that name can take a picture now, as far as the last look tells.
    bool Usable(const QString& name) const;
    // The installed printer's status in the last look (none: not installed, or nothing known).
    std::optional<TPrinterStatus> StatusOf(const QString& name) const;

private:
    const TPrinterStatus* Find(const QString& name) const;

    bool m_known = false;
    TPrintersSnapshot m_snapshot;
    QStringList m_printers;
    QHash<QString, QString> m_reported; // printer -> the state word last logged
    bool m_unreachableReported = false;
};
