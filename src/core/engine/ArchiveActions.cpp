// The engine's side of the archive of printed orders: its days expired, and orders printed again.
#include "core/engine/Archive.h"
#include "core/engine/ErrorReason.h"
#include "core/engine/PrintEngine.h"

#include <QMap>
#include <stdexcept>

// The settings are copied once, so the expiry and every log line it yields use the same day count
// and byte cap.
void TPrintEngine::ExpireArchive(const QDate& today) {
    const TEngineSettings settings = Settings();
    for (const TArchiveDayRemoved& removed :
         Archive::Expire(today, settings.KeepPrintedDays, settings.ArchiveCapBytes))
        Log(Archive::RemovedLine(removed, settings.KeepPrintedDays, settings.ArchiveCapBytes));
}

// Only journal rows that still name an archive folder can be reprinted. ReprintEntries throws when
// nothing was placed, so first() always has a reprint to return.
TReprint TPrintEngine::ReprintOrder(const QString& order, int copies) {
    if (!m_journal)
        throw std::runtime_error("журнал печати не открыт");
    TPrintJournal::TFilter filter;
    filter.Order = order;
    QList<TJournalEntry> kept;
    for (const TJournalEntry& entry : m_journal->EntriesMatching(filter))
        if (!entry.ArchiveFolder.isEmpty())
            kept << entry;
    if (kept.isEmpty())
        throw std::runtime_error(
            (QStringLiteral("снимков заказа ") + order + QStringLiteral(" нет в архиве")).toStdString());
    return ReprintEntries(kept, copies).first();
}

// Ids with no journal row are skipped silently. When none are found, ReprintEntries throws with
// its own message.
QList<TReprint> TPrintEngine::Reprint(const QList<qint64>& rows, int copies) {
    if (!m_journal)
        throw std::runtime_error("журнал печати не открыт");
    QList<TJournalEntry> entries;
    for (const qint64 id : rows)
        if (const std::optional<TJournalEntry> entry = m_journal->Entry(id))
            entries << *entry;
    return ReprintEntries(entries, copies);
}

QList<TReprint> TPrintEngine::ReprintEntries(const QList<TJournalEntry>& entries, int copies) {
    // The rows of each order, in the order they were asked.
    QStringList orders;
    // QMap sorts its keys, so the separate orders list keeps the first-seen order. For example,
    // rows of orders B, A, B give orders [B, A], with both B rows grouped under B.
    QMap<QString, QList<TJournalEntry>> byOrder;
    for (const TJournalEntry& entry : entries) {
        if (!byOrder.contains(entry.Picture.Order))
            orders << entry.Picture.Order;
        byOrder[entry.Picture.Order] << entry;
    }
    QList<TReprint> placed;
    QString failure;
    // Each order is placed on its own. A failure is logged and the next order goes on, and only
    // the last failure's reason is kept for the throw below.
    for (const QString& order : std::as_const(orders)) {
        try {
            const TReprint reprint = PlaceReprint(*m_journal, byOrder.value(order), copies);
            Log(QStringLiteral("Заказ %1 поставлен в очередь для повторной печати как %2 (файлов %3%4)")
                    .arg(reprint.FromOrder, reprint.Order)
                    .arg(reprint.Pictures)
                    .arg(copies > 0 ? QStringLiteral(", копий %1").arg(copies) : QString()));
            for (const QString& missing : std::as_const(reprint.Missing))
                Log(QStringLiteral("Файла больше нет в архиве: ") + order + QLatin1Char('/') + missing);
            placed << reprint;
        } catch (...) {
            failure = ErrorReason(std::current_exception());
            Log(QStringLiteral("Заказ %1 не поставлен на повторную печать: ").arg(order) + failure);
        }
    }
    // Throws when no order was placed, with the last failure's reason, or with a generic message
    // when there were no entries at all.
    if (placed.isEmpty())
        throw std::runtime_error(failure.isEmpty() ? "нет записей для повторной печати"
                                                   : failure.toStdString());
    return placed;
}
