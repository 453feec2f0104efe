// The journal against the printing system: jobs left half-sent by a server that ended, and the jobs
// sent, followed until they printed.
#include "core/engine/JobFollowUp.h"

#include "core/engine/Archive.h"
#include "core/engine/EngineHost.h"
#include "core/engine/ErrorsFolder.h"
#include "core/engine/PrinterTurn.h"
#include "core/engine/QueueScan.h"
#include "core/engine/SentPictures.h"
#include "core/engine/UnexplainedPictures.h"
#include "core/files/DeleteDirTree.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QScopeGuard>

namespace {
// How often the jobs sent are looked at.
constexpr int kFollowIntervalMs = 2000;
// How long a completed job is remembered after the scheduler last answered: well past the delay with
// which a scheduler writes down its jobs' states (30 s by default).
constexpr qint64 kCompletedWatchMs = 120000;
// The jobs an earlier server completed that a new one remembers: those of the last rows, sent in the
// last minutes (the scheduler may have restarted since, or may yet).
constexpr int kCompletedBeforeRows = 500;
constexpr qint64 kCompletedBeforeSeconds = 900;

QString PictureName(const TJournalEntry& entry) {
    return entry.Picture.Order + QLatin1Char('/') + entry.Picture.Picture;
}

// The record is of the job the row sent: a number the scheduler gave again after it lost its records
// belongs to another job.
bool SameJob(const QString& uuid, const TJobRecord& job) {
    return job.Status != TJobStatus::Unknown && job.Status != TJobStatus::Unreachable &&
           (uuid.isEmpty() || job.Uuid == uuid);
}
bool SameJob(const TJournalEntry& entry, const TJobRecord& job) {
    return SameJob(entry.CupsJobUuid, job);
}
} // namespace

TJobFollowUp::TJobFollowUp(std::shared_ptr<IPrintSystem> system, IEngineHost& host, TPrinterTurn& turn)
    : m_system(system), m_host(host), m_turn(turn), m_events(std::move(system)) {}

TJobRecord TJobFollowUp::JobRecord(int jobId) {
    if (m_system) {
        try {
            return m_system->Job(jobId);
        } catch (const TPrintSystemTimeout& timeout) {
            m_turn.ReportSilence(timeout);
        }
    }
    TJobRecord record;
    record.Id = jobId;
    record.Status = TJobStatus::Unreachable;
    return record;
}

void TJobFollowUp::RecoverJournal() {
    if (m_journalRecovered || !m_journal || !m_system)
        return;
    std::optional<QList<TJobRecord>> active;
    for (const TJournalEntry& entry : m_journal->Sending()) {
        const QString picture = PictureName(entry);
        TJobRecord job;
        if (entry.CupsJobId > 0) {
            job = m_system->Job(entry.CupsJobId);
            if (job.Status == TJobStatus::Unreachable)
                return; // settled when the scheduler answers; nothing prints meanwhile
            if (!SameJob(entry, job))
                job.Status = TJobStatus::Unknown;
        } else {
            // Killed between creating the job and recording its number: a held job of that picture on
            // that printer is this row's, and must never be released.
            if (!active && !(active = m_system->ActiveJobs()))
                return;
            for (const TJobRecord& held : std::as_const(*active)) {
                if (held.Status == TJobStatus::Held && held.Name == picture &&
                    held.Printer == entry.Printer && !m_system->CancelJob(held.Id))
                    return;
            }
        }
        if (job.Released()) {
            m_journal->MarkSent(entry.Id, entry.CupsJobId);
            m_host.Log(QStringLiteral("Задание %1 было отправлено целиком: ").arg(entry.CupsJobId) + picture);
            continue;
        }
        if (job.Status == TJobStatus::Held && !m_system->CancelJob(entry.CupsJobId))
            return; // tried again on the next pass: the half page must never be released
        m_journal->MarkCancelled(entry.Id);
        // Without a number the job was never known to be made (any held job of it was cancelled above).
        // One the scheduler knows no more may have been released and printed before it lost it.
        QString line;
        if (job.Status == TJobStatus::Held)
            line = QStringLiteral("Незавершённое задание %1 отменено, файл будет напечатан снова: ")
                       .arg(entry.CupsJobId);
        else if (entry.CupsJobId > 0)
            line =
                QStringLiteral("Задание %1 не найдено в системе печати, файл будет напечатан снова и может "
                               "быть напечатан повторно: ")
                    .arg(entry.CupsJobId);
        else
            line = QStringLiteral("Незавершённая отправка отменена, файл будет напечатан снова: ");
        m_host.Log(line + picture);
    }
    // Pictures a server left waiting whose jobs were settled meanwhile (a link or a file in place of
    // Data/Sent is thrown on: nothing is settled through it).
    if (const std::optional<TFolderHandle> sent = OwnFolders::OpenIfThere(QStringLiteral("Data/Sent"))) {
        QStringList folders;
        for (const TFolderHandle::TEntry& entry : sent->Entries())
            if (entry.Kind == TFolderHandle::TEntry::TKind::Folder && entry.Readable())
                folders << entry.Name;
        folders.sort();
        for (const QString& folder : std::as_const(folders))
            SettleSentFolder(folder);
    }
    if (!RememberCompletedBefore())
        return;
    m_journalRecovered = true;
}

void TJobFollowUp::FollowJobs() {
    if (!m_journal || !m_system || !m_journalRecovered)
        return;
    if (!m_followNow.exchange(false) && m_followClock.isValid() &&
        !m_followClock.hasExpired(kFollowIntervalMs))
        return;
    m_followClock.start();
    SettleWithdrawn();
    // The events are read first: any job the looks below find gone ended before them, so what the
    // events say of its end is known by then (or read once more below). The first look goes on from
    // where the server before read them: what happened to its jobs meanwhile is in their run.
    if (!m_eventsTakenOver) {
        if (const std::optional<TPrintJournal::TEventsRead> read = m_journal->EventsRead()) {
            TJobEvent last;
            last.Sequence = read->Sequence;
            last.JobId = read->JobId;
            last.Status = TJobStatus(read->JobState);
            m_events.GoOnFrom(read->Subscription, last);
            m_eventsSaved = *read;
        }
        m_eventsTakenOver = true;
    }
    const int breaksBefore = m_events.Breaks();
    if (!m_events.Pull())
        return;
    if (!LookAgainAtCompleted())
        return;
    const QList<TJournalEntry> rows = m_journal->Outstanding();
    QHash<qint64, TJobWatch> watched;
    for (const TJournalEntry& entry : rows) {
        auto known = m_watched.constFind(entry.Id);
        TJobWatch watch;
        if (known != m_watched.cend()) {
            watch = *known;
        } else {
            watch.Breaks = m_events.Breaks();
            // Sent before this look: it may have been printing when a restart this look found struck.
            watch.SeenBreaks = breaksBefore;
            watch.WasWaiting = true;
            watch.Followed = m_events.Following();
        }
        watched.insert(entry.Id, watch);
    }
    m_watched.swap(watched);
    if (rows.isEmpty()) {
        SaveEventsRead();
        return;
    }
    const std::optional<QList<TJobRecord>> active = m_system->ActiveJobs();
    if (!active)
        return;
    QHash<int, TJobRecord> activeById;
    for (const TJobRecord& job : *active)
        activeById.insert(job.Id, job);

    QStringList settled;
    bool readAgain = false;
    for (const TJournalEntry& entry : rows) {
        if (m_host.Terminating())
            break;
        TJobRecord job = activeById.value(entry.CupsJobId);
        if (!SameJob(entry, job)) {
            // Not waiting or printing any more: its end is in the scheduler's history, if it keeps one.
            job = m_system->Job(entry.CupsJobId);
            if (job.Status == TJobStatus::Unreachable)
                return;
        }
        TJobWatch& watch = m_watched[entry.Id];
        const bool sameRun = watch.Followed && watch.Breaks == m_events.Breaks();
        if (SameJob(entry, job)) {
            TellHeld(entry, job.Status == TJobStatus::Held);
            TellRestarted(entry, job);
            if (!SettleEnded(entry, job.Status))
                continue; // still held, waiting or printing
            if (job.Status == TJobStatus::Completed)
                RememberCompleted(entry, job.ProcessingSince);
        } else {
            // Gone from the scheduler, or its number given to another job: only the events can tell
            // how it ended, and only while their run did not break since it was followed (after a
            // break, events of that number may be of another job).
            const QString title = QString::fromUtf8(CupsJobTitle(PictureName(entry)));
            std::optional<TJobStatus> end = sameRun ? m_events.EndOf(entry.CupsJobId, title) : std::nullopt;
            if (!end && sameRun && !readAgain) {
                // It may have ended between the events read and the look at the jobs.
                readAgain = true;
                if (!m_events.Pull())
                    return;
                if (watch.Breaks == m_events.Breaks())
                    end = m_events.EndOf(entry.CupsJobId, title);
            }
            if (!end || !SettleEnded(entry, *end))
                SettleLost(entry);
            else if (*end == TJobStatus::Completed)
                RememberCompleted(entry, 0);
        }
        settled << entry.SentFolder;
    }
    settled.removeDuplicates();
    for (const QString& folder : std::as_const(settled)) {
        if (!folder.isEmpty())
            SettleSentFolder(folder);
    }
    SaveEventsRead();
}

void TJobFollowUp::SaveEventsRead() {
    // Written once every row was settled by what the events said: a server that ends before reads them
    // again.
    const TJobEvent& last = m_events.Last();
    const TPrintJournal::TEventsRead read{m_events.Subscription(), last.Sequence, last.JobId,
                                          int(last.Status)};
    if (read.Subscription <= 0 || read.Sequence <= 0 ||
        (read.Subscription == m_eventsSaved.Subscription && read.Sequence == m_eventsSaved.Sequence))
        return;
    m_journal->SaveEventsRead(read);
    m_eventsSaved = read;
}

bool TJobFollowUp::SettleEnded(const TJournalEntry& entry, TJobStatus status) {
    const QString picture = PictureName(entry);
    switch (status) {
    case TJobStatus::Completed:
        m_journal->MarkCompleted(entry.Id);
        return true;
    case TJobStatus::Aborted:
        m_journal->MarkAborted(entry.Id);
        m_host.Log(QStringLiteral("Принтер прервал задание %1: ").arg(entry.CupsJobId) + picture);
        return true;
    case TJobStatus::Cancelled:
        // The operator's cancel puts the picture back, as an abort does.
        if (TakeWithdrawn(entry.Id)) {
            m_journal->MarkAborted(entry.Id);
            return true;
        }
        m_journal->MarkCancelled(entry.Id);
        m_host.Log(QStringLiteral("Задание %1 отменено в системе печати: ").arg(entry.CupsJobId) + picture);
        return true;
    default:
        return false;
    }
}

void TJobFollowUp::SettleLost(const TJournalEntry& entry) {
    // Never taken as printed without a word of it. Whether it printed before it vanished is not
    // known: one seen waiting at the last look may have gone to the printer before the scheduler
    // restarted, and a printer goes on with a page the scheduler forgot.
    m_journal->MarkAborted(entry.Id);
    m_host.Log(QStringLiteral("Задание %1 потеряно системой печати, файл может быть напечатан повторно: ")
                   .arg(entry.CupsJobId) +
               PictureName(entry));
}

void TJobFollowUp::TellRestarted(const TJournalEntry& entry, const TJobRecord& job) {
    TJobWatch& watch = m_watched[entry.Id];
    // A scheduler that restarted (killed, or crashed) starts again the jobs it was printing, though their
    // printer may have finished the page meanwhile: a job waiting or printing at the last look before a
    // restart, or one whose printing began anew, may come out twice. Not preventable from here; told, so
    // that nothing doubles silently.
    const bool restartedAcross = watch.Followed && watch.WasWaiting && watch.SeenBreaks != m_events.Breaks();
    const bool begunAgain =
        watch.ProcessingSince > 0 && job.ProcessingSince > 0 && job.ProcessingSince != watch.ProcessingSince;
    if ((restartedAcross || begunAgain) && !watch.ToldRestarted) {
        watch.ToldRestarted = true;
        m_host.Log(QStringLiteral(
                       "Система печати перезапускалась (задание %1), файл может быть напечатан повторно: ")
                       .arg(entry.CupsJobId) +
                   PictureName(entry));
    }
    watch.WasWaiting = job.Status == TJobStatus::Pending;
    watch.SeenBreaks = m_events.Breaks();
    if (job.ProcessingSince > 0)
        watch.ProcessingSince = job.ProcessingSince;
}

TJobFollowUp::TCompletion TJobFollowUp::CompletionOf(const TJournalEntry& entry, int processingSince) {
    if (!m_completedClock.isValid())
        m_completedClock.start();
    TCompletion completion;
    completion.JobId = entry.CupsJobId;
    completion.Uuid = entry.CupsJobUuid;
    completion.Picture = PictureName(entry);
    completion.ProcessingSince = processingSince;
    completion.Breaks = m_events.Breaks();
    completion.SettledMs = m_completedClock.elapsed();
    return completion;
}

void TJobFollowUp::RememberCompleted(const TJournalEntry& entry, int processingSince) {
    m_completed.append(CompletionOf(entry, processingSince));
}

bool TJobFollowUp::RememberCompletedBefore() {
    if (m_completedBefore)
        return true;
    // The rows are read newest first; remembered oldest first.
    const QDateTime since = QDateTime::currentDateTime().addSecs(-kCompletedBeforeSeconds);
    QList<TJournalEntry> recent;
    for (const TJournalEntry& entry : m_journal->Entries(kCompletedBeforeRows))
        if (entry.State == QLatin1StringView("completed") && entry.CupsJobId > 0 && entry.Time >= since)
            recent.prepend(entry);
    QList<TCompletion> completed;
    for (const TJournalEntry& entry : std::as_const(recent)) {
        const TJobRecord job = m_system->Job(entry.CupsJobId);
        if (job.Status == TJobStatus::Unreachable)
            return false;
        const bool same = SameJob(entry, job);
        const TCompletion completion = CompletionOf(entry, same ? job.ProcessingSince : 0);
        // Waiting again: the scheduler restarted while no server was following it.
        if (same && (job.Status == TJobStatus::Held || job.Status == TJobStatus::Pending))
            TellTakenUpAgain(completion, job);
        else
            completed << completion;
    }
    m_completed = completed + m_completed;
    m_completedBefore = true;
    return true;
}

bool TJobFollowUp::TellTakenUpAgain(const TCompletion& completion, const TJobRecord& job) {
    // Printing again: a time of printing it did not have when it completed (one known from the events
    // alone was no more in the scheduler's records then: any printing now is a new one).
    const bool begunAgain = job.ProcessingSince > 0 && job.ProcessingSince != completion.ProcessingSince;
    const QString restarted =
        QStringLiteral("Система печати перезапускалась и снова взялась за напечатанное задание %1")
            .arg(completion.JobId);
    if (job.Status == TJobStatus::Held || job.Status == TJobStatus::Pending) {
        const bool cancelled = m_system->CancelJob(completion.JobId);
        if (cancelled && !begunAgain)
            m_host.Log(restarted + QStringLiteral(", оно отменено: ") + completion.Picture);
        else
            m_host.Log(restarted + (cancelled ? QStringLiteral(", оно отменено, но") : QStringLiteral(",")) +
                       QStringLiteral(" файл может быть напечатан повторно: ") + completion.Picture);
        return true;
    }
    if (job.Status == TJobStatus::Completed && (begunAgain || completion.ProcessingSince == 0)) {
        m_host.Log(restarted + QStringLiteral(", файл может быть напечатан повторно: ") + completion.Picture);
        return true;
    }
    return false;
}

bool TJobFollowUp::LookAgainAtCompleted() {
    if (m_completedBreaks == m_events.Breaks()) {
        // The scheduler answered with no break: what it completed long enough ago is written down.
        if (m_completedClock.isValid()) {
            const qint64 since = m_completedClock.elapsed() - kCompletedWatchMs;
            while (!m_completed.isEmpty() && m_completed.first().SettledMs < since)
                m_completed.removeFirst();
        }
        return true;
    }
    // Each job is looked at once per break: one told (or cancelled) is forgotten at once, so that a look
    // cut short by a silent scheduler tells nothing twice when it is taken up again. One still completed
    // as it was stays remembered for the rest of its time: a break is not always a restart (events the
    // scheduler dropped unread), and the next restart may yet take it up.
    QList<TCompletion> kept;
    const auto keep = qScopeGuard([&] { m_completed = kept + m_completed; });
    while (!m_completed.isEmpty()) {
        const TCompletion& completion = m_completed.first();
        if (completion.Breaks == m_events.Breaks()) {
            kept << m_completed.takeFirst(); // settled after the break
            continue;
        }
        const TJobRecord job = m_system->Job(completion.JobId);
        if (job.Status == TJobStatus::Unreachable)
            return false;
        // Gone, or its number given to another job: it does not print again.
        if (SameJob(completion.Uuid, job) && !TellTakenUpAgain(completion, job) &&
            job.Status == TJobStatus::Completed) {
            TCompletion still = m_completed.takeFirst();
            still.Breaks = m_events.Breaks();
            kept << still;
            continue;
        }
        m_completed.removeFirst();
    }
    m_completedBreaks = m_events.Breaks();
    return true;
}

void TJobFollowUp::TellHeld(const TJournalEntry& entry, bool held) {
    TJobWatch& watch = m_watched[entry.Id];
    if (held && !watch.Held) {
        // Our jobs are released once their page is whole: held now, someone holds it.
        ++watch.Holds;
        m_host.LogOnce(QStringLiteral("held:%1:%2:%3").arg(entry.Id).arg(entry.CupsJobId).arg(watch.Holds),
                       QStringLiteral("Задание %1 удержано в CUPS: ").arg(entry.CupsJobId) +
                           PictureName(entry));
    }
    watch.Held = held;
}

QList<TJournalEntry> TJobFollowUp::WaitingOn(const QString& printer) {
    if (!m_journal || !m_system)
        return {};
    // Each row once, as it was last read: one sent meanwhile is read in both lists.
    QMap<qint64, TJournalEntry> rows;
    for (const TJournalEntry& entry : m_journal->Sending() + m_journal->Outstanding())
        if (entry.Printer == printer && entry.CupsJobId > 0)
            rows.insert(entry.Id, entry);
    if (rows.isEmpty())
        return {};
    const std::optional<QList<TJobRecord>> active = m_system->ActiveJobs();
    if (!active)
        throw TPrintError(
            QStringLiteral("Нет связи с CUPS: задания принтера %1 не видны").arg(printer).toStdString());
    QHash<int, TJobRecord> activeById;
    for (const TJobRecord& job : *active)
        activeById.insert(job.Id, job);
    QList<TJournalEntry> waiting;
    for (const TJournalEntry& entry : std::as_const(rows)) {
        const TJobRecord job = activeById.value(entry.CupsJobId);
        if (SameJob(entry, job) && job.Status == TJobStatus::Pending)
            waiting << entry;
    }
    return waiting;
}

void TJobFollowUp::CancelWaiting(const QString& printer, int& cancelled) {
    for (const TJournalEntry& entry : WaitingOn(printer)) {
        // Known as the operator's before the system is asked: a look at the jobs may find it cancelled
        // at once.
        {
            const std::lock_guard lock(m_withdrawnMutex);
            m_withdrawn.insert(entry.Id);
        }
        bool done = false;
        try {
            done = m_system->CancelPrinterJob(printer, entry.CupsJobId);
        } catch (...) {
            TakeWithdrawn(entry.Id);
            throw;
        }
        if (!done) {
            TakeWithdrawn(entry.Id); // it ended meanwhile: followed as any job
            continue;
        }
        ++cancelled;
        m_followNow = true;
        // A row the worker is done with (its picture waits in Data/Sent/) says at once that its picture
        // is to go back; the worker puts it back.
        if (entry.State == QLatin1StringView("sent") && !entry.SentFolder.isEmpty()) {
            m_journal->MarkAborted(entry.Id);
            const std::lock_guard lock(m_withdrawnMutex);
            m_toSettle.append(entry.SentFolder);
        }
    }
}

bool TJobFollowUp::TakeWithdrawn(qint64 row) {
    const std::lock_guard lock(m_withdrawnMutex);
    return m_withdrawn.remove(row);
}

void TJobFollowUp::SettleWithdrawn() {
    // The rows stay known as the operator's: should a mark have been lost, the look at the jobs still
    // finds them so.
    QStringList folders;
    {
        const std::lock_guard lock(m_withdrawnMutex);
        folders.swap(m_toSettle);
    }
    folders.removeDuplicates();
    for (const QString& folder : std::as_const(folders))
        SettleSentFolder(folder);
}

void TJobFollowUp::SettleSentFolder(const QString& folder) {
    const QString folderPath = SentFolderPath(Path.Data, folder);
    // Everything below is done through Data/Sent's handle; a link or a file in its place is thrown on.
    const std::optional<TFolderHandle> sent = OwnFolders::OpenIfThere(QStringLiteral("Data/Sent"));
    if (!sent)
        return; // nothing waits anywhere
    TFolderHandle waiting;
    try {
        waiting = sent->OpenFolder(folder);
    } catch (const TFolderError&) {
        // Not there, or not a folder of ours: nothing waits in it.
    }
    const auto removeFolder = [&] { DeleteDirTree(*sent, folder, true, false, true); };
    const QList<TJournalEntry> rows = m_journal->InSentFolder(folder);
    int copiesAsked = 0;
    int copiesLost = 0;
    bool cancelled = false;
    for (const TJournalEntry& entry : rows) {
        if (entry.State == QLatin1StringView("sent") || entry.State == QLatin1StringView("sending"))
            return; // a job still to be followed
        copiesAsked += entry.Copies;
        if (entry.State == QLatin1StringView("aborted"))
            copiesLost += entry.Copies;
        cancelled = cancelled || entry.State == QLatin1StringView("cancelled");
    }
    if (rows.isEmpty() && waiting.IsOpen()) {
        // No row explains what waits there: never deleted, kept for the operator in Errors/.
        const QStringList stayed =
            MoveUnexplainedPictures(waiting, folder, [this](const QString& order, const QString& picture) {
                m_host.Log(QStringLiteral("Снимок без записи в журнале перенесён в папку ошибок: Errors/") +
                           order + QLatin1Char('/') + picture + QStringLiteral(" (") + UnexplainedReason() +
                           QLatin1Char(')'));
                Q_EMIT pictureMovedToErrors(order, picture, UnexplainedReason());
            });
        if (stayed.isEmpty())
            removeFolder();
        else
            m_host.LogOnce(folderPath, QStringLiteral("Ошибка переноса файла в папку ошибок: ") + folderPath +
                                           stayed.join(QStringLiteral(", ")));
        return;
    }
    if (rows.isEmpty() || !waiting.StatOf(rows.first().Picture.Picture)) {
        // Nothing waits there (the picture never came, or was handled already).
        removeFolder();
        return;
    }
    const TJournalEntry& first = rows.first();
    const QString picture = PictureName(first);
    if (copiesLost > 0) {
        // What did not print goes out again, on the printer whose turn it is.
        const TRestoreResult restored =
            RestoreSentPicture(waiting, first.Picture.Picture, Path.ToPrint + first.Picture.Order,
                               copiesLost == copiesAsked ? 0 : copiesLost);
        if (restored == TRestoreResult::Done) {
            m_host.Log(QStringLiteral("Файл будет напечатан снова (копий %1): ").arg(copiesLost) + picture);
            removeFolder();
        } else {
            m_host.LogOnce(folderPath,
                           QStringLiteral("Файл не удаётся вернуть в очередь для повторной печати: ") +
                               picture + QStringLiteral(" (") + folderPath + QStringLiteral(")"));
        }
        return;
    }
    if (cancelled) {
        // Someone cancelled it in the printing system: kept for the operator, not printed again.
        // Under a name of its own when Errors/ holds one of that name already: nothing there is replaced.
        const QString settings = TOrderFiles(waiting).SettingsName(first.Picture.Picture);
        const QString reason = QStringLiteral("задание отменено в системе печати");
        const TErrorsPlacement placed =
            ErrorsFolder::MoveIn(waiting, first.Picture.Order, first.Picture.Picture, settings, reason);
        if (!placed.Name.isEmpty()) {
            const QString where = first.Picture.Order + QLatin1Char('/') + placed.Name;
            m_host.Log(QStringLiteral("Файл перенесён в папку ошибок: Errors/") + where);
            if (!placed.ReasonWritten)
                m_host.Log(QStringLiteral("Причина не записана рядом со снимком: Errors/") + where);
            Q_EMIT pictureMovedToErrors(first.Picture.Order, placed.Name, reason);
            removeFolder();
        } else {
            m_host.LogOnce(folderPath, QStringLiteral("Ошибка переноса файла в папку ошибок: ") + picture);
        }
        return;
    }
    // Printed: kept for a while in the archive, to be printed again if asked.
    if (m_host.Settings().KeepPrintedDays > 0) {
        const QString kept =
            Archive::Keep(waiting, first.Picture.Picture, first.Picture.Order, QDate::currentDate());
        if (kept.isEmpty()) {
            m_host.LogOnce(Archive::Root(),
                           QStringLiteral("Файл не удаётся сохранить в архиве, он удалён: ") + picture);
        } else {
            QList<qint64> ids;
            for (const TJournalEntry& entry : rows)
                ids << entry.Id;
            m_journal->SetArchiveFolder(ids, kept);
        }
    }
    removeFolder();
}
