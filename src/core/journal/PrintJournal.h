#pragma once

#include "core/files/FolderHandle.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

struct sqlite3;

// A failure of the journal's database; the message says which step and why, in the operator's words
// first. Code is SQLite's result code (0: the failure is not SQLite's).
class TJournalError : public std::runtime_error {
public:
    explicit TJournalError(const std::string& what, int code = 0) : std::runtime_error(what), m_code(code) {}
    int Code() const { return m_code; }

private:
    int m_code = 0;
};

// The journal is locked by another program (a backup, the sqlite3 shell) longer than a statement
// waits: the step is tried again later.
class TJournalBusy : public TJournalError {
public:
    using TJournalError::TJournalError;
};

// One picture as the journal knows it: its order, name, size and modification time, so a new picture
// that reuses an old name is a new picture.
struct TPictureIdentity {
    QString Order;
    QString Picture;
    qint64 Size = -1;
    qint64 ModifiedMs = 0;

    // The picture file as it is now; Size -1 when it cannot be looked at.
    static TPictureIdentity Of(const QString& toPrint, const QString& order, const QString& picture);
    // The picture as the open order folder holds it now.
    static TPictureIdentity Of(const TFolderHandle& orderFolder, const QString& order,
                               const QString& picture);
    // The file of that status.
    static TPictureIdentity Of(const QString& order, const QString& picture, const struct stat& status);
    bool operator==(const TPictureIdentity&) const = default;
};

// One job of the journal.
struct TJournalEntry {
    qint64 Id = 0;
    QDateTime Time;
    TPictureIdentity Picture;
    QString Format;
    QString BillName;
    double Cost = 0; // of one print, as the format says
    QString Printer;
    int Copies = 0;
    int CupsJobId = 0;
    QString State; // "sending", "sent", "completed", "aborted", "cancelled", "deleted", "test"
    QString CupsJobUuid;
    QString SentFolder;    // where the picture waits in Data/Sent/ until its jobs completed
    QString ArchiveFolder; // where the printed picture is kept, under Data/Archive/ ("<day>/<order>")
    qint64 ReprintOf = 0;  // the row this picture was printed again from (0: an order of its own)

    // The page went out whole: the job was released to print, or printed.
    bool WentOut() const {
        return State == QLatin1StringView("sent") || State == QLatin1StringView("completed");
    }
};

// The prints left on one printer's media as counted, and the count that warns the operator.
struct TMediaRecord {
    QString Printer;
    int Remaining = -1; // not counted
    int Threshold = 20;
    bool operator==(const TMediaRecord&) const = default;
};

// The print journal: one row per job in Data/History.db (SQLite, write-ahead log, every commit synced
// to disk). A row is written before the page goes out and marked sent, committed, before the picture
// is deleted: a picture whose row says sent is never printed again, whatever happened after.
class TPrintJournal {
public:
    // How a journal is opened.
    enum class TUse {
        // The server's own: made when missing only at a fresh start (no mark beside it, no picture
        // waiting in Data/Sent/ beside it); refused when it vanished, lost its rows or is damaged.
        Printing,
        // A new empty journal in place of one that cannot be used (see StartNewJournal).
        New,
        // Another reader of the server's journal (the history pages, the web console): never made.
        Reading
    };
    // Opens the database; throws TJournalError with the reason.
    explicit TPrintJournal(const QString& fileName, TUse use = TUse::Printing);
    ~TPrintJournal();
    TPrintJournal(const TPrintJournal&) = delete;
    TPrintJournal& operator=(const TPrintJournal&) = delete;

    // A new row in state "sending"; its id.
    qint64 Begin(const TJournalEntry& entry);
    // The scheduler's number and uuid of the job, as soon as it exists (the row is still "sending").
    void SetJob(qint64 id, int cupsJobId, const QString& uuid);
    // The job went out whole: its scheduler's number, state "sent".
    void MarkSent(qint64 id, int cupsJobId);
    // The folder of Data/Sent/ the picture of these rows waits in, in one transaction.
    void SetSentFolder(const QList<qint64>& ids, const QString& folder);
    // The folder of Data/Archive/ the printed picture of these rows is kept in, in one transaction.
    void SetArchiveFolder(const QList<qint64>& ids, const QString& folder);
    // The picture of that order is put back to be printed again from the row `original`: the first row
    // written for it links to that row.
    void AddReprint(const QString& order, const QString& picture, qint64 original);
    // Whether any row, or a reprint waiting, names that order.
    bool KnowsOrder(const QString& order);
    // The row of that id.
    std::optional<TJournalEntry> Entry(qint64 id);
    // Rows still "sending": left by a server that ended while their page went out.
    QList<TJournalEntry> Sending();
    // Rows "sent" whose job has not ended yet, as far as the journal knows, oldest first.
    QList<TJournalEntry> Outstanding();
    // The rows whose picture waits in that folder of Data/Sent/.
    QList<TJournalEntry> InSentFolder(const QString& folder);
    // A row that did not go out: state "cancelled" (by us, or by someone in the printing system).
    void MarkCancelled(qint64 id);
    // A picture the operator deleted from its order unprinted (never counted as printed).
    void MarkDeleted(qint64 id);
    // A picture shown in test mode, not printed (never counted as printed).
    void MarkTest(qint64 id);
    // The job printed: state "completed".
    void MarkCompleted(qint64 id);
    // The printer gave the job up, or the scheduler lost it: state "aborted".
    void MarkAborted(qint64 id);
    // How far the scheduler's job events were read and acted on: the subscription and the last event's
    // number, for the next server to go on from (none when no server wrote it yet).
    struct TEventsRead {
        int Subscription = 0;
        int Sequence = 0; // the last event read
        int JobId = 0;    // its job and the job's state then, to know it again
        int JobState = 0;
    };
    std::optional<TEventsRead> EventsRead();
    void SaveEventsRead(const TEventsRead& read);
    // The newest row of this picture.
    std::optional<TJournalEntry> Newest(const TPictureIdentity& picture);
    // Whether this picture went out: its newest row is "sent" or later. A picture printed as several
    // jobs has a row each; one whose last job failed or never finished is not sent, and prints again.
    bool WasSent(const TPictureIdentity& picture);
    // Goes up with every change this journal writes: an answer read at one generation holds while it
    // stays the same.
    quint64 Generation() const { return m_generation; }
    // The rows, newest first (at most limit).
    QList<TJournalEntry> Entries(int limit = 1000);
    // The number of the newest row (0: none).
    qint64 LastRowId();
    // Whether the file at the journal's path is still the one this connection writes (not deleted, not
    // replaced by another file).
    bool StillAtPath() const;
    // Waits for the right to write as a statement does: TJournalBusy while another program holds it.
    void ProbeWrite();
    // Writes the write-ahead log into the file this connection holds and empties the log, so that a
    // journal opened at the path after this file was replaced never reads this one's pages. Best
    // effort: false when it could not.
    bool EmptyLog();
    const QString& FileName() const { return m_fileName; }

    static QString FileIn(const QString& dataFolder) { return dataFolder + QStringLiteral("History.db"); }
    // How long a statement waits for a journal another program holds before TJournalBusy.
    static constexpr int kBusyTimeoutMs = 5000;

private:
    void Exec(const char* sql);
    void SetState(qint64 id, const char* state);
    // Sets a folder column of the rows (the statement "UPDATE … SET <column>=? WHERE id=?") in one
    // transaction.
    void SetFolder(const QList<qint64>& ids, const char* update, const QString& folder);
    // The first column of every row the statement selects.
    QStringList Names(const char* select);
    bool HasColumn(const char* column);
    bool HasTable(const char* table);
    // Refuses a journal that vanished or lost rows, before anything is written into it.
    void CheckKnownRows(bool existed, bool hadJobs);
    QString m_fileName;
    TUse m_use;
    dev_t m_device = 0; // the file this connection opened
    ino_t m_inode = 0;
    sqlite3* m_db = nullptr;
    std::atomic<quint64> m_generation{0};

public:
    // What the operator's pages ask of the journal: a time range (From inclusive, To exclusive; an
    // invalid time is no bound), a text the order's or the picture's name contains (ASCII letters in
    // either case; empty: any), at most Limit rows (negative: all of them).
    // The state, printer, format and order, when given, must be the row's own.
    struct TFilter {
        QDateTime From;
        QDateTime To;
        QString Search;
        int Limit = -1;
        QString State;
        QString Printer;
        QString Format;
        QString Order;
    };
    // The rows the filter lets through, newest first. The filter's values are bound to the query as
    // parameters, never made part of its text.
    QList<TJournalEntry> EntriesMatching(const TFilter& filter);
    // The media counters of every printer that has one, and one written (made or replaced).
    QList<TMediaRecord> MediaRecords();
    void SaveMedia(const TMediaRecord& record);
    // The printers and the formats the rows name, each once, in alphabetical order.
    QStringList Printers();
    QStringList Formats();
};
