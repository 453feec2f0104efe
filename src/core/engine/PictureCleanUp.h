#pragma once

#include "core/engine/PictureInHand.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class IEngineHost;
class TFolderHandle;
class TPrintJournal;

// What becomes of a picture's files once the engine is done with it: a printed picture leaves its order
// (to wait in Data/Sent/ for its jobs to print, or deleted when nothing is to be waited for), a picture
// broken in itself goes to Errors/<order>/, and one the journal says went out already is cleaned up
// instead of printed again. The order queue is told through the function it is given, so that the
// picture's entry, and after the order's last picture the order's, go too.
// Why a file of the folder could not be removed or moved (errno `error`), in the operator's words:
// for missing rights, who owns the folder and the file and who the server runs as.
QString RemovalFailure(const TFolderHandle& folder, const QString& name, int error);

// The folders a picture shown in test mode may go to, beside ToPrint: "TestPrint/<order>" at the first
// attempt, "TestPrint/<order>-<attempt>" after it, up to kTestPrintAttempts.
constexpr int kTestPrintAttempts = 100;
QString TestPrintFolderName(const QString& order, int attempt);

class TPictureCleanUp : public QObject {
    Q_OBJECT

public:
    // Drops a completed picture from the queue's lists (copies above 0: it printed with that many);
    // false when the order's entry was missing.
    using TDropFromQueue = std::function<bool(const QString& order, const QString& file, int copies)>;

    TPictureCleanUp(IEngineHost& host, TDropFromQueue dropFromQueue);

    void SetJournal(TPrintJournal* journal) { m_journal = journal; }

    // A picture done with: its files leave the order through the folder they were chosen from (into
    // Data/Sent/ when the journal has rows of the jobs it went out as), its entry leaves the queue. A
    // failure is logged and stops the spooler.
    void Finish(const TPictureInHand& picture, const TSentJobs& sent);
    // A picture shown in test mode: it and its settings file go to TestPrint/<order>/ (a folder of a
    // number's own beside it when a file of that name is there already), with a journal row "test".
    void FinishTest(const TPictureInHand& picture, const QString& format, int copies);
    // The picture in hand stays where it is.
    void Leave() { Q_EMIT pictureCleared(); }
    // Moves a picture broken in itself, with its settings file, to Errors/<order>/ beside ToPrint, with
    // the note of why beside it; false (logged) when it could not be moved.
    bool MoveToErrors(const TPictureInHand& picture, const QString& reason);
    // A picture the journal says was sent, found in its order again: its clean-up is tried again
    // instead of printing it (it goes to Data/Sent/ while its job is followed, else it is deleted);
    // false when it could not be removed. Each outcome is logged once per picture.
    bool CleanUpSentPicture(const TFolderHandle& orderFolder, const QString& orderName,
                            const QString& fileName, const QString& settingsName);

Q_SIGNALS:
    // The picture in hand is done with.
    void pictureCleared();
    // A picture went to Errors/<order>/ (MoveToErrors), with that reason beside it.
    void pictureMovedToErrors(const QString& order, const QString& picture, const QString& reason);

private:
    IEngineHost& m_host;
    TDropFromQueue m_dropFromQueue;
    TPrintJournal* m_journal = nullptr;
    QSet<QString> m_sentTold; // picture path and line: an already-sent picture's outcome, told once
};
