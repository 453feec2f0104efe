// The operator's actions on one order. They run on the worker between two pictures (never under the
// picture in hand), or at once when no worker runs; each is logged.
#include "core/engine/ErrorReason.h"
#include "core/engine/ErrorsFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/files/FolderHandle.h"
#include "core/formats/FormatStore.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

void TPrintEngine::ActOnOrder(const QString& order, TOrderAction action, const QString& reason) {
    // One folder of ToPrint by its own name: never ToPrint itself or the folder above it.
    if (order.isEmpty() || order.contains(QLatin1Char('/')) || order == QLatin1String(".") ||
        order == QLatin1String(".."))
        return;
    {
        const std::lock_guard lock(m_actionsMutex);
        // Actions are queued in arrival order under their own mutex, so they can be added from any
        // thread.
        m_orderActions.append({order, action, reason});
    }
    // A running worker is only woken and runs the queue between pictures; otherwise the queue runs
    // here, on the caller's thread.
    if (WorkerRunning())
        m_worker->Wake();
    else
        RunOrderActions();
}

void TPrintEngine::RunOrderActions() {
    QList<TPendingOrderAction> actions;
    {
        const std::lock_guard lock(m_actionsMutex);
        // The whole batch is taken at once and the lock is released before it runs, so actions
        // queued meanwhile wait for the next call.
        actions.swap(m_orderActions);
    }
    for (const TPendingOrderAction& pending : std::as_const(actions)) {
        // An exception ends only this action: it is logged with its reason, and the rest of the
        // batch still runs.
        try {
            RunOrderAction(pending);
        } catch (...) {
            Log(QStringLiteral("Действие с заказом ") + pending.Order + QStringLiteral(" не выполнено: ") +
                ErrorReason(std::current_exception()));
        }
    }
}

void TPrintEngine::RunOrderAction(const TPendingOrderAction& pending) {
    const QString& order = pending.Order;
    // Express, Hold and Release only change the queue's marks and return. ToErrors and Delete fall
    // through to the work on the order's files.
    switch (pending.Action) {
    case TOrderAction::Express:
        m_queue.ExpressOrder(order);
        Log(QStringLiteral("Заказ ") + order + QStringLiteral(" будет напечатан первым"));
        return;
    case TOrderAction::Hold:
        m_queue.HoldOrder(order, true);
        Log(QStringLiteral("Заказ ") + order + QStringLiteral(" отложен"));
        return;
    case TOrderAction::Release:
        m_queue.HoldOrder(order, false);
        Log(QStringLiteral("Заказ ") + order + QStringLiteral(" возвращён в очередь"));
        return;
    case TOrderAction::ToErrors:
    case TOrderAction::Delete:
        break;
    }
    const TFolderHandle toPrint = TFolderHandle::Open(Path.ToPrint);
    const TOrderFiles files(toPrint.OpenFolder(order));
    const QStringList pictures = files.Pictures();
    int done = 0;
    QStringList left;
    if (pending.Action == TOrderAction::ToErrors) {
        const QString why =
            pending.Reason.isEmpty() ? QStringLiteral("убран в ошибки оператором") : pending.Reason;
        for (const QString& picture : pictures) {
            // A file of the same name already in Errors/ stays there: this one comes in as "1 (2).bmp".
            const TErrorsPlacement placed =
                ErrorsFolder::MoveIn(files.Folder(), order, picture, files.SettingsName(picture), why);
            // An empty name means the picture was not moved; it stays in the order and is listed
            // as left.
            if (placed.Name.isEmpty()) {
                left << picture;
                continue;
            }
            if (!placed.ReasonWritten)
                Log(QStringLiteral("Причина не записана рядом со снимком: Errors/") + order +
                    QLatin1Char('/') + placed.Name);
            // The signal carries the name the picture got in Errors/, which may differ from its
            // name in the order.
            Q_EMIT pictureMovedToErrors(order, placed.Name, why);
            ++done;
        }
        Log(QStringLiteral("Заказ ") + order + QStringLiteral(" убран в ошибки: Errors/") + order +
            QStringLiteral(" (снимков: %1)").arg(done));
    } else {
        for (const QString& picture : pictures) {
            const QString settingsName = files.SettingsName(picture);
            const TPictureSettings settings = files.Settings(picture);
            // Each deleted picture is recorded in the journal as a new entry marked deleted, with
            // the format and copies from its settings.
            if (m_journal) {
                TJournalEntry entry;
                entry.Picture = TPictureIdentity::Of(files.Folder(), order, picture);
                entry.Format = settings.Format;
                entry.Copies = settings.Copies;
                const qint64 row = m_journal->Begin(entry);
                m_journal->MarkDeleted(row);
            }
            // The settings file is removed only after the picture is removed. If that second
            // removal fails, the picture is counted as left even though it is gone.
            if (!files.Folder().Remove(picture, true) ||
                (!settingsName.isEmpty() && !files.Folder().Remove(settingsName, true))) {
                left << picture;
                continue;
            }
            ++done;
        }
        Log(QStringLiteral("Заказ ") + order + QStringLiteral(" удалён оператором (снимков: %1)").arg(done));
    }
    if (!left.isEmpty())
        Log(QStringLiteral("Остались в заказе ") + order + QStringLiteral(": ") +
            left.join(QStringLiteral(", ")));
    toPrint.RemoveFolder(order); // only when nothing else is left in it
    // The queue drops its lists and memory of the order. A folder that still holds files is listed
    // again on the queue's next pass.
    m_queue.ForgetOrder(order);
}
