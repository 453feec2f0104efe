#pragma once

#include "core/engine/OrderMarks.h"
#include "core/engine/PictureInHand.h"
#include "core/engine/QueueScan.h"
#include "core/engine/QueueView.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>

class IEngineHost;
class TPictureCleanUp;
class TPrintJournal;
class TPrinterTurn;

// The order queue: the orders waiting in ToPrint and the pictures of the order in hand, read anew on
// every pass through folder handles; whether a picture has been written whole; the choice of the next
// picture (the order begun goes on first, a new order is begun only once it arrived whole, a picture
// that cannot go out now is passed over and why is told once); and the queue as the operator sees it.
// Its lists are read and changed on the worker and read by other threads under its lock.
class TOrderQueue : public QObject {
    Q_OBJECT

public:
    TOrderQueue(IEngineHost& host, TPrinterTurn& turn, TPictureCleanUp& cleanUp);

    void SetJournal(TPrintJournal* journal) { m_journal = journal; }

    // Reads the order list anew from ToPrint.
    void FindOrder();
    // Brings the picture list in line with the order folder: it belongs to one order at a time.
    void ListOrderFiles(const QString& orderDir);
    // Deletes everything in ToPrint (never ToPrint itself) and reads the lists anew.
    void ClearSpool();
    QStringList Orders() const;
    QStringList Pictures() const;

    // The first picture that can go out now, passing over (and logging once) those that cannot; nothing
    // when it may not choose (the lists are read all the same).
    std::optional<TPictureInHand> ChooseNextPicture(bool mayChoose = true);
    // A picture waited for its quiet second on the last choice: the worker looks again soon.
    bool PictureSettling() const { return m_pictureSettling; }
    // The last choice found only pictures whose printers cannot take them now.
    bool WaitingForPrinter() const { return m_waitingForPrinter; }
    // The picture in hand turned out shorter than its header says. True while it waits for its writer:
    // the server saw it change less than the engine's StillWritingMs ago (by its own steady clock,
    // never by the file's time). Until it changes or that time is over, the choice passes over it and
    // the other pictures and orders go on; false: it is broken.
    bool StillBeingWritten(const QString& orderName, const QString& fileName,
                           const TFolderHandle& orderFolder);
    // A picture that cannot be read as it is (too large): logged, and passed over until it changes.
    void PassOver(const QString& orderName, const QString& fileName, const TPictureIdentity& identity,
                  const QString& reason);
    // Drops a completed picture from the picture list and, after the order's last one, the order's
    // entry and its folder (when empty). False when the order's entry was missing. Copies above 0: it
    // printed with that many, and counts as done in the order's progress.
    bool DropFinishedPicture(const QString& orderName, const QString& fileName, int copiesPrinted = 0);
    // Sends the queue as the operator sees it (orders, progress, why pictures wait) when it changed:
    // at most once a second, a few times a second while pictures are printed, and at once for progress
    // not shown yet when `progressNow` (the worker is about to wait).
    void PublishQueueView(bool progressNow = false);

    // The operator's marks on orders (kept in that file from now on; none: in memory only).
    void OpenMarks(const QString& fileName);
    // Marks the order to go next, before every order not so marked; throws when the mark cannot be kept.
    void ExpressOrder(const QString& order);
    // Holds the order back (it stays in ToPrint, unprinted) or lets it go again.
    void HoldOrder(const QString& order, bool held);
    // The order left ToPrint by the operator's hand: nothing of it is kept.
    void ForgetOrder(const QString& order);

    // The order printing stopped on with an error, and why, shown in the view until the next start.
    void MarkOrderFailed(const QString& order, const QString& reason);
    void ClearFailedOrders();

    // The clock the queue's waits count by (tests set their own).
    void SetClock(TStabilityTracker::Clock clock);
    // How many times an order folder has been listed (a folder that stays as it was is not listed again).
    int Listings() const { return m_listings; }

    // An order folder that holds nothing, and that the server did not empty itself, goes only after it
    // has been quiet this long: order-taking software may make the folder before its first picture.
    static constexpr qint64 kEmptyOrderQuietMs = 60 * 1000;
    // A listing is taken again while the folder changed less than this long before it was taken: two
    // changes within one tick of the file system's clock leave the folder's time alike.
    static constexpr qint64 kRelistMs = 1000;
    // Such a listing, taken right after a change, still holds this long: a folder that changes all the
    // time (orders leaving ToPrint while it prints) is listed a few times a second, not on every pass.
    static constexpr qint64 kFreshListingMs = 250;
    // While an order's folder stays the same, its pictures found complete are looked at again only this
    // often (a settings file edited in place leaves the folder as it was).
    static constexpr qint64 kRecheckMs = 10 * 1000;

Q_SIGNALS:
    // The order list and the picture list of the order in hand, when they change.
    void ordersChanged(const QStringList& orders);
    void picturesChanged(const QStringList& pictures);
    // The orders waiting with their progress and the pictures' reasons to wait, when anything changed.
    void queueViewChanged(const QList<TOrderView>& orders);
    // The order's last picture was dropped after pictures of it printed in this run, and its folder
    // was removed (not in test mode).
    void orderFinished(const QString& order);

private:
    // A file's identity and state as one look at it sees them.
    struct TFileMark {
        bool Exists = false;
        quint64 Inode = 0;
        qint64 Size = -1;
        qint64 ModifiedNs = 0;
        qint64 ChangedNs = 0; // the status change time: no one can set it back
        bool operator==(const TFileMark&) const = default;
        static TFileMark Of(const std::optional<struct stat>& status);
    };
    // A folder's listing and what the queue saw of the folder, by the queue's steady clock. The listing
    // holds while the folder looks as it did then and either it had looked so for a while before the
    // listing (two changes in one tick of the file system's clock look alike; the tick is counted on
    // our clock, so a file server's clock ahead or behind changes nothing) or the listing is fresh.
    struct TListingMark {
        TFileMark Folder;    // as the folder looked when listed
        qint64 ListedMs = 0; // when (0: never)
        qint64 SeenMs = 0;   // when the folder was first seen looking so
        bool StillHolds(const TFileMark& now, qint64 nowMs) const {
            if (ListedMs <= 0 || !(now == Folder))
                return false;
            return SeenMs <= ListedMs - kRelistMs ||
                   (nowMs >= ListedMs && nowMs - ListedMs < kFreshListingMs);
        }
        // A listing taken now of the folder looking so.
        void Listed(const TFileMark& now, qint64 nowMs) {
            if (ListedMs <= 0 || !(now == Folder))
                SeenMs = nowMs;
            Folder = now;
            ListedMs = nowMs;
        }
    };
    // What earlier passes learnt of one picture; it holds while the picture and its settings file look
    // the same.
    struct TPictureMemo {
        TFileMark Picture;
        TFileMark Settings;
        qint64 SeenMs = 0;       // when they were first seen looking so (the queue's clock)
        bool Stable = false;     // both were found complete, looking as they do
        bool Incomplete = false; // shorter than its header says: it waits for its writer
        bool SettingsRead = false;
        bool UnprintableTold = false; // the choice told why these settings cannot print
        TPictureSettings PictureSettings;
        quint64 NotSentAt = 0; // 1 + the journal's generation at which it had not been sent (0: not asked)
    };
    // An order folder as listed on an earlier pass, with its pictures' memos. The listing holds no
    // handle: the folder is opened again on every pass.
    struct TOrderMemo {
        TListingMark Listing;
        qint64 CheckedMs = 0;     // when its pictures were last all looked at
        bool Unchanged = false;   // this pass found the folder as listed, and its pictures need no look
        bool FolderQuiet = false; // the folder itself was found quiet
        TOrderFiles Files;
        QHash<QString, TPictureMemo> Pictures;
        // The last full look found nothing that could go out: no picture ready, or only pictures whose
        // formats wait (these), with the journal as it was then (1 + its generation; 0 without one).
        bool NothingReady = false;
        QSet<QString> WaitedFormats;
        quint64 JournalAt = 0;
        qint64 WriterWaitEndsMs = 0; // the end of the first wait for a writer it held (0: none)
        // The order's pictures as the operator's view last showed them, while nothing of it changed:
        // valid with these reasons of its formats to wait.
        bool ViewValid = false;
        QList<TPictureView> ViewPictures;
        int ViewCopies = 0;
        QHash<QString, QString> ViewReasons;
    };

    // The order's folder opened through ToPrint and its listing: the last one while the folder looks
    // the same as when it was listed (`sameListing` then says so; queue lock held). Throws TFolderError.
    TOrderFiles ListedFiles(const QString& order, bool* sameListing = nullptr);
    // The picture's memo brought up to how the picture and its settings file look now (one look at
    // each); the reference holds until the next call.
    TPictureMemo& LookAtPicture(const TOrderFiles& files, const QString& order, const QString& name);
    // Whether the order's last full look found nothing ready and the order, its formats and the journal
    // still stand as they did then (one look at the folder); a wait for a printer is noted.
    bool StillNothingReady(const QString& order);
    // The order's pictures as the operator's view shows them (from what was learnt of it when it is
    // `remembered`, then kept for the next view); returns how many are still in ToPrint (queue lock held).
    qsizetype ShowPictures(const QString& order, TOrderMemo* remembered, TOrderView& orderView,
                           const std::function<QString(const QString&)>& formatReason);
    // The order's memo while its folder looks as it did when listed, within the time its pictures need no
    // new look (one look at the folder); null otherwise. The view, which only shows what was learnt, takes
    // the memo whenever the folder looks the same (`forView`).
    TOrderMemo* UnchangedMemo(const QString& order, bool forView = false);
    // Whether the picture and its settings file are complete (queue lock held).
    bool PictureStable(const TOrderFiles& files, TPictureMemo& memo, const QString& name);
    // The picture's settings, read once while its settings file looks the same.
    const TPictureSettings& SettingsOf(const TOrderFiles& files, TPictureMemo& memo, const QString& name);

    // What one look at an order gave (queue lock held).
    enum class TOrderLook { Chosen, Gone, Nothing, Incomplete };
    TOrderLook LookAtOrder(int index, bool begun, std::optional<TPictureInHand>& chosen);
    // Whether the whole order folder has been quiet for the stability interval (queue lock held).
    bool OrderQuiet(const QString& order);
    // The first picture of the order that can go out now, or -1 (queue lock held).
    // `waited` gets the formats whose wait held pictures back.
    int FirstReadyPicture(const QString& orderName, QSet<QString>& waited);
    void ReportUnprintable(const QString& orderName, const QString& fileName,
                           const TPictureSettings& settings);
    // A picture that can go out (or went) may be told of again.
    void ForgetTold(const QString& orderName, const QString& fileName);
    void FindOrderLocked();
    // Lists the order folder of ToPrint (opened through ToPrint's handle); false (logged once) when it
    // cannot be opened or read.
    bool ListOrderFilesLocked(const QString& order);
    // Takes a listing of the order folder as the picture list's.
    void TakeOrderFilesLocked(const QString& orderDir, TOrderFiles files);
    // Logs a line once for that key, again only when the key's line changes (queue lock held).
    void ReportOnce(const QString& key, const QString& line);
    // Logs once what a listing of the order's folder (ToPrint's for an empty name) passed over; what is
    // no longer there is forgotten.
    void ReportPassedOver(const QString& order, const QList<TPassedOver>& passedOver);
    // Whether the picture was passed over for good as it is now (too large to be read).
    bool PassedOverForGood(const TFolderHandle& orderFolder, const QString& order,
                           const QString& fileName) const;
    // Sends the lists that changed since they were last sent (queue lock not held).
    void PublishQueue();

    IEngineHost& m_host;
    TPrinterTurn& m_turn;
    TPictureCleanUp& m_cleanUp;
    TPrintJournal* m_journal = nullptr;

    mutable std::mutex m_queueMutex;
    QStringList m_orders;
    QStringList m_pictures;
    int m_orderIndex = 0;          // the order looked at
    TFolderHandle m_toPrint;       // ToPrint as opened on this pass
    TListingMark m_toPrintListing; // ToPrint's last listing
    QStringList m_toPrintNames;    // that listing
    QList<TPassedOver> m_toPrintPassedOver;
    QString m_filesOrder;               // the order folder the picture list belongs to
    TOrderFiles m_orderFiles;           // that folder as listed on this pass
    QString m_orderInHand;              // the order begun: it goes on before any other
    QHash<QString, QString> m_reported; // folder -> why it could not be read (logged once)
    QHash<QString, QHash<QString, QString>> m_toldPictures; // order -> picture -> why it is passed over
    QHash<QString, QSet<QString>>
        m_passedOverTold; // order ("" for ToPrint) -> lines told of what it passed over
    QHash<QString, TPictureIdentity> m_unprintable; // picture path -> the file passed over for good
    QHash<QString, QPair<int, int>> m_orderDone;    // order -> pictures and copies printed in this run
    QList<TOrderView> m_publishedView;              // (worker)
    QElapsedTimer m_viewClock;
    std::atomic<bool> m_progressShown{true}; // nothing new to show since the view was made
    QHash<QString, QString> m_failedOrders;  // order -> why printing stopped on it (queue lock)
    TOrderMarks m_marks;                     // (queue lock)
    TStabilityTracker::Clock m_clock = SteadyMs;
    TStabilityTracker m_stability;
    std::atomic<int> m_listings{0};
    QHash<QString, TOrderMemo> m_memos; // order -> what earlier passes learnt of it (worker)
    QSet<QString> m_emptiedHere;        // orders the server took pictures out of
    std::atomic<bool> m_pictureSettling{false};
    std::atomic<bool> m_waitingForPrinter{false};
    qint64 m_inHandSettlingSinceMs = -1; // since when the order in hand waits for a picture being written

    std::mutex m_publishMutex;
    QStringList m_publishedOrders;
    QStringList m_publishedPictures;
};
