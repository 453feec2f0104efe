// The engine's print journal: opened at start, looked at before every pass (still the file at its
// path, free to take rows), and started anew by the operator when it cannot be used. Nothing is printed
// without it.
#include "core/engine/PrintEngine.h"
#include "core/journal/NewJournal.h"
#include "core/journal/PrintJournal.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <QFileInfo>
#include <future>
#include <sqlite3.h>
#include <stdexcept>

namespace {
// What the operator is told to do about a journal that cannot be used.
QString NewJournalAdvice() {
    return QStringLiteral("Печать без журнала невозможна: устраните причину или начните новый журнал "
                          "(кнопка «Новый журнал…» или qarnserver --new-journal).");
}

// Whether the row read again from another file is the one this server wrote.
bool SameRow(const TJournalEntry& a, const TJournalEntry& b) {
    return a.Id == b.Id && a.Time == b.Time && a.Picture == b.Picture && a.Printer == b.Printer &&
           a.Copies == b.Copies;
}
} // namespace

void TPrintEngine::OpenJournal(const QString& fileName) {
    m_journalFile = fileName;
    // The journal and the order marks live in the server's Data folder: with a link or a file in its
    // place nothing is opened through it. The passes wait for the folder meanwhile (OwnFoldersUsable),
    // and open them once it is a folder of the server's own.
    m_journalWaitsForData = false;
    if (fileName == TPrintJournal::FileIn(Path.Data)) {
        try {
            (void)OwnFolders::OpenIfThere(QStringLiteral("Data"));
        } catch (const TFolderError&) {
            m_journalWaitsForData = true;
            return;
        }
    }
    std::unique_ptr<TPrintJournal> journal;
    try {
        journal = std::make_unique<TPrintJournal>(fileName);
    } catch (const std::exception& error) {
        const std::lock_guard lock(m_stateMutex);
        m_journalFault = QString::fromUtf8(error.what());
    }
    if (const QString fault = JournalFault(); !fault.isEmpty()) {
        Log(fault);
        Log(NewJournalAdvice());
    }
    UseJournal(std::move(journal));
    // The operator's marks on orders live beside the journal.
    m_queue.OpenMarks(QFileInfo(fileName).path() + QStringLiteral("/OrderMarks.txt"));
}

void TPrintEngine::UseJournal(std::unique_ptr<TPrintJournal> journal) {
    m_journal = std::move(journal);
    m_queue.SetJournal(m_journal.get());
    m_cleanUp.SetJournal(m_journal.get());
    m_followUp.SetJournal(m_journal.get());
    m_step.SetJournal(m_journal.get());
    try {
        m_turn.Media().SetJournal(m_journal.get());
    } catch (const std::exception& error) {
        m_turn.Media().SetJournal(nullptr);
        Log(QStringLiteral("Журнал печати: ") + QString::fromUtf8(error.what()));
    }
}

QString TPrintEngine::JournalFault() const {
    const std::lock_guard lock(m_stateMutex);
    return m_journalFault;
}

void TPrintEngine::SetJournalFault(const QString& reason) {
    {
        const std::lock_guard lock(m_stateMutex);
        m_journalFault = reason;
    }
    Log(reason);
    Log(NewJournalAdvice());
    if (SpoolActive)
        StopSpool();
}

bool TPrintEngine::JournalReady() {
    // An engine never given a journal (OpenJournal not called: the parts' own tests) has none to wait
    // for; the window and the server without a window always open theirs.
    if (m_journalFile.isEmpty())
        return true;
    if (const QString fault = JournalFault(); !fault.isEmpty() || !m_journal) {
        // Every start stops at once, with the reason.
        if (SpoolActive)
            SetJournalFault(fault.isEmpty() ? QStringLiteral("Журнал печати не открыт") : fault);
        return false;
    }
    if (!m_journal->StillAtPath() && !ReopenJournal())
        return false;
    if (m_journalBusy) {
        try {
            m_journal->ProbeWrite();
        } catch (const TJournalBusy&) {
            return false; // still held: told when it began
        } catch (const TJournalError& error) {
            m_journalBusy = false;
            JournalFailed(error);
            return false;
        }
        m_journalBusy = false;
        Log(QStringLiteral("Журнал печати снова доступен, печать продолжается"));
    }
    return true;
}

bool TPrintEngine::ReopenJournal() {
    // Sending stops at once: nothing is written into a file that is not at the path any more.
    const QString lost =
        QStringLiteral("Журнал печати: файл %1 удалён или заменён во время работы").arg(m_journalFile);
    try {
        // The rows this server wrote, read from the file it still holds open.
        const qint64 last = m_journal->LastRowId();
        const std::optional<TJournalEntry> known = last > 0 ? m_journal->Entry(last) : std::nullopt;
        // The old connection goes before another opens the path: its write-ahead log and shared memory
        // are found by the path, and must never be read as the other file's.
        std::unique_ptr<TPrintJournal> old = std::move(m_journal);
        UseJournal(nullptr);
        old->EmptyLog();
        old.reset();
        // The file at the path must be a journal that holds them (its mark says up to which row).
        auto other = std::make_unique<TPrintJournal>(m_journalFile);
        if (known) {
            const std::optional<TJournalEntry> there = other->Entry(known->Id);
            if (!there || !SameRow(*there, *known))
                throw TJournalError(
                    QStringLiteral("в файле на его месте запись № %1 не та, что была записана")
                        .arg(known->Id)
                        .toStdString());
        }
        Log(lost + QStringLiteral(": на его месте журнал с теми же записями, работа продолжается с ним"));
        UseJournal(std::move(other));
        return true;
    } catch (const std::exception& error) {
        SetJournalFault(lost + QStringLiteral(". ") + QString::fromUtf8(error.what()));
        return false;
    }
}

void TPrintEngine::JournalBusy() {
    if (m_journalBusy)
        return;
    m_journalBusy = true;
    Log(QStringLiteral("Журнал печати занят другой программой, печать ждёт"));
}

void TPrintEngine::JournalFailed(const TJournalError& error) {
    const QString reason = QString::fromUtf8(error.what());
    const int code = error.Code() & 0xff;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        SetJournalFault(reason);
        return;
    }
    // Read-only, a full disk, an input/output error: the spooler stops with the reason, told once; a
    // start tries again.
    Log(reason);
    if (SpoolActive)
        StopSpool();
}

void TPrintEngine::RunBetweenPasses(const std::function<void()>& task) {
    if (!WorkerRunning()) {
        task();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        const std::lock_guard lock(m_betweenPassesMutex);
        m_betweenPasses = [task, done] {
            task();
            done->set_value();
        };
    }
    m_worker->Wake();
    // The worker only looks at the printers while the spooler is stopped: no call of it waits for this
    // thread.
    finished.wait();
}

QString TPrintEngine::StartNewJournal() {
    if (SpoolActive || m_stopping)
        throw std::runtime_error("Новый журнал начинается только при остановленной печати");
    if (m_journalFile.isEmpty())
        throw std::runtime_error("Журнал печати не открывался");
    QString kept;
    std::exception_ptr failure;
    RunBetweenPasses([&] {
        try {
            kept = ReplaceJournal();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    {
        const std::lock_guard lock(m_stateMutex);
        m_errorStop = {};
    }
    SetServerState(TServerState::Stopped);
    return kept;
}

QString TPrintEngine::ReplaceJournal() {
    // No connection stays on the old file: closing one later would touch the new journal's log.
    UseJournal(nullptr);
    QString kept;
    try {
        kept = ::StartNewJournal(m_journalFile);
        UseJournal(std::make_unique<TPrintJournal>(m_journalFile));
    } catch (const std::exception& error) {
        SetJournalFault(QString::fromUtf8(error.what()));
        throw;
    }
    {
        const std::lock_guard lock(m_stateMutex);
        m_journalFault.clear();
    }
    m_journalBusy = false;
    // The pictures waiting in Data/Sent/ are looked at again against the new journal.
    m_followUp.RecoverJournalAgain();
    Log(kept.isEmpty() ? QStringLiteral("Начат новый журнал печати")
                       : QStringLiteral("Начат новый журнал печати, прежний сохранён как ") + kept);
    return kept;
}
