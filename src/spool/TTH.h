#pragma once

#include "colour/ICMSettings.h"
#include "platform/FolderHandle.h"
#include "spool/PrintJournal.h"
#include "spool/SpoolSettings.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

class TSpooler;

// The print worker: one thread for the whole life of the program. Once a second (25 ms after a
// picture) it refreshes the order list, picks the next picture while the spooler runs, prints it and
// completes it. Its steps belong to the print engine (TSpooler); what must run on the engine's own
// thread (a stop asked from inside a step) goes through Synchronize.
class TTH : public QThread {
    Q_OBJECT

public:
    TTH(TSpooler* owner, int priorityIndex);
    ~TTH() override;

    // The picture in hand, as ChooseNextPicture sets it.
    bool flTestPrint = false;
    QString FOrderName;
    QString FFileName;
    // The order's folder as it was chosen from, and the name of the picture's settings file in it:
    // everything of the picture is read and removed through that folder.
    TFolderHandle FOrderFolder;
    QString FSettingsName;
    // The picture file as it was opened for printing (its journal identity).
    TPictureIdentity FPicture;
    // The picture in hand is still being written: the next pass comes after the idle pause.
    bool PictureWaits = false;
    // The chosen printer's corrections in millimetres.
    long double FShiftX = 0;
    long double FShiftY = 0;
    long double FShiftW = 0;
    long double FShiftH = 0;

    // The chosen printer's colour switch and colour settings.
    bool FColourEnabled = false;
    TMyICM FICM;
    // The engine's settings as they stood when the printer was chosen.
    TSpoolSettings FSettings;

    void SetCoords(long double ShX, long double ShY, long double ShW, long double ShH);

    // Tells the worker to end after its current pass; wakes it from its pause.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Sets the worker's priority (priority box index 0 .. 4) at once, from any thread.
    void SetPriorityIndex(int index);
    long ThreadId() const { return m_threadId; }

    // Runs fn on the engine's thread while the worker waits; an error raised there is raised again
    // here. Called on that thread itself, it simply runs fn.
    void Synchronize(const std::function<void()>& fn);
    void SyncLog(const QString& text);
    void SyncStopSpool();

    // The steps of a pass.
    void PickNextPicture();
    void PrintPicture(const QString& orderName, const QString& fileName);
    void FinishPicture();
    // Moves a picture broken in itself, with its settings file, to Errors/<order>/ beside ToPrint; false
    // (logged) when it could not be moved.
    bool MoveToErrors(const QString& orderName, const QString& fileName);
    // The journal's row of a job of the picture in hand (FPicture) about to go out (0 without a journal),
    // and of one that did not.
    qint64 JournalBegin(const QString& formatName, int copies);
    void JournalCancelled(qint64 row) noexcept;
    // The row of a job that failed after earlier jobs of its picture went out: "aborted", so the
    // picture comes back for its copies.
    void JournalAborted(qint64 row) noexcept;
    // The journal's rows of the jobs the picture in hand went out as, and the copies that went out.
    QList<qint64> SentRows;
    int CopiesSent = 0;

    // The pause between passes: a second, or 25 ms after a picture.
    static constexpr int kIdlePauseMs = 1000;
    static constexpr int kBusyPauseMs = 25;
    // While a picture waits for its quiet second, so that it goes out soon after.
    static constexpr int kSettlingPauseMs = 100;

protected:
    void run() override;

    // What an error says of itself, for a log line ("неизвестная ошибка" when it says nothing).
    static QString ErrorReason(const std::exception_ptr& error);

private:
    void Pause(int ms);
    // Logs what ended a pass, once for as long as it keeps ending passes (a silent printing system as
    // ReportSilence tells it).
    void ReportPassError(const std::exception_ptr& error);
    // Leaves the picture in hand for a later pass when the printing system did not answer; false for
    // any other error.
    bool PrintLater(const std::exception_ptr& error, const QString& job);

    TSpooler* m_owner;
    std::atomic<bool> m_terminated{false};
    std::atomic<long> m_threadId{0};
    std::atomic<int> m_priorityIndex;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    QSet<QString> m_passErrors;  // told since the last pass that ended well
    bool m_choiceFailed = false; // this pass's choice of a picture ended in an error
};
