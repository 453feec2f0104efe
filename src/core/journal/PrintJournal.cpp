/*
 * Keeps the print journal in an SQLite database: one jobs row per print job, plus reprint links,
 * media counts, and how far the scheduler's events were read. The constructor opens the file
 * according to its use. Reading refuses a missing file, Printing first checks against the mark
 * file that no rows vanished and that the pages are sound, and New just creates. Every use then
 * sets WAL with full sync and creates or extends the schema. Begin writes a job row as 'sending',
 * and MarkSent, SetJob and the state setters move it on; each of these writes bumps m_generation.
 * The file's device and inode, recorded at open, let StillAtPath notice deletion or replacement.
 */
#include "core/journal/PrintJournal.h"

#include "core/journal/JournalMark.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <sys/stat.h>
#include <tuple>

namespace {
// What SQLite's result code means for the operator.
QString CodeReason(int code) {
    // The low eight bits of an extended result code are its primary code, so an extended code such
    // as SQLITE_IOERR_WRITE still maps to the read/write reason.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("журнал занят другой программой");
    case SQLITE_READONLY:
        return QStringLiteral("файл журнала доступен только для чтения");
    case SQLITE_FULL:
        return QStringLiteral("на диске нет места");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("файл журнала повреждён");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка чтения или записи файла журнала");
    case SQLITE_CANTOPEN:
        return QStringLiteral("файл журнала не открывается");
    case SQLITE_PERM:
        return QStringLiteral("нет прав на файл журнала");
    default:
        return QStringLiteral("ошибка базы данных журнала");
    }
}

// The failure of a step with SQLite's code and message: TJournalBusy while another program holds the
// journal, TJournalError otherwise.
[[noreturn]] void ThrowFailure(int code, const std::string& step, const char* message) {
    // A missing SQLite message is replaced by a generic text, so the what string is always
    // complete.
    const std::string what = (QStringLiteral("Журнал печати: ") + CodeReason(code)).toStdString() + " (" +
                             step + ": " + (message ? message : "неизвестная ошибка") + ")";
    // Busy and locked failures get their own type, which lets callers tell a journal held by
    // another program from a broken one.
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        throw TJournalBusy(what, code);
    throw TJournalError(what, code);
}

// Whether a picture (any file) waits in a folder of Data/Sent/. A link in Data/Sent's place is not the
// server's (the engine refuses it and waits): what lies behind it is not looked at.
bool PicturesWaitIn(const QString& sentFolder) {
    if (QFileInfo(sentFolder).isSymLink())
        return false;
    // Hidden and system files, and those in subfolders, count too; the first file found is enough.
    QDirIterator files(sentFolder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    return files.hasNext();
}

// The device and inode of the file at that path; nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const QString& fileName) {
    // stat follows links, so the identity is that of the file the path finally names.
    struct stat status {};
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

// A prepared statement that finalizes itself.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : m_db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            Fail("подготовка запроса");
    }
    ~TStatement() { sqlite3_finalize(m_stmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because utf8 is destroyed
        // when Bind returns.
        Check(sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT),
              "подстановка значения");
        return *this;
    }
    TStatement& Bind(int index, qint64 value) {
        Check(sqlite3_bind_int64(m_stmt, index, value), "подстановка значения");
        return *this;
    }
    TStatement& Bind(int index, double value) {
        Check(sqlite3_bind_double(m_stmt, index, value), "подстановка значения");
        return *this;
    }
    // True while there is a row.
    bool Step() {
        // SQLITE_ROW gives true and SQLITE_DONE false, and any other code throws; for INSERT and
        // UPDATE a single call runs the whole statement.
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail("выполнение запроса");
        return false;
    }
    QString Text(int column) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)));
    }
    qint64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    double Real(int column) const { return sqlite3_column_double(m_stmt, column); }

private:
    void Check(int rc, const char* what) const {
        if (rc != SQLITE_OK)
            Fail(what);
    }
    // The code and message are those of the connection's most recent failed call, so Fail has to
    // run right after the failing SQLite call.
    [[noreturn]] void Fail(const char* what) const {
        ThrowFailure(sqlite3_extended_errcode(m_db), what, sqlite3_errmsg(m_db));
    }
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};
// The columns of a row, in the order ReadEntries reads them.
constexpr char kSelectEntries[] =
    "SELECT id, time, order_name, picture, picture_size, picture_mtime, format,"
    " bill_name, cost, printer, copies, cups_job, state, cups_uuid, sent_folder,"
    " archive_folder, reprint_of FROM jobs";

// The rows a query of kSelectEntries gives, in its order.
QList<TJournalEntry> ReadEntries(TStatement& select) {
    QList<TJournalEntry> entries;
    while (select.Step()) {
        TJournalEntry e;
        // Column indexes follow kSelectEntries; a column added there must be read here at the same
        // position.
        e.Id = select.Int(0);
        e.Time = QDateTime::fromString(select.Text(1), Qt::ISODateWithMs);
        e.Picture = {select.Text(2), select.Text(3), select.Int(4), select.Int(5)};
        e.Format = select.Text(6);
        e.BillName = select.Text(7);
        e.Cost = select.Real(8);
        e.Printer = select.Text(9);
        // Copies and the job id are stored as 64-bit integers and narrowed to int here.
        e.Copies = int(select.Int(10));
        e.CupsJobId = int(select.Int(11));
        e.State = select.Text(12);
        e.CupsJobUuid = select.Text(13);
        e.SentFolder = select.Text(14);
        e.ArchiveFolder = select.Text(15);
        e.ReprintOf = select.Int(16);
        entries << e;
    }
    return entries;
}
} // namespace

TPictureIdentity TPictureIdentity::Of(const QString& toPrint, const QString& order, const QString& picture) {
    struct stat status {};
    // lstat does not follow a link, so a link in the order folder is identified by the link
    // itself. The path is plain concatenation, so toPrint must end with a separator.
    if (::lstat(QFile::encodeName(toPrint + order + QLatin1Char('/') + picture).constData(), &status) != 0)
        return {order, picture, -1, 0};
    return Of(order, picture, status);
}

TPictureIdentity TPictureIdentity::Of(const TFolderHandle& orderFolder, const QString& order,
                                      const QString& picture) {
    const std::optional<struct stat> status = orderFolder.StatOf(picture);
    return status ? Of(order, picture, *status) : TPictureIdentity{order, picture, -1, 0};
}

TPictureIdentity TPictureIdentity::Of(const QString& order, const QString& picture,
                                      const struct stat& status) {
    return {order, picture, qint64(status.st_size), ::ModifiedMs(status)};
}

TPrintJournal::TPrintJournal(const QString& fileName, TUse use) : m_fileName(fileName), m_use(use) {
    // existed is taken before sqlite3_open_v2, which creates the file for Printing and New.
    const bool existed = QFileInfo::exists(fileName);
    if (!existed && use == TUse::Reading)
        throw TJournalError(QStringLiteral("Журнал печати: файла %1 нет").arg(fileName).toStdString(),
                            SQLITE_CANTOPEN);
    // A Printing journal with no file is checked before anything is opened: a mark left by earlier
    // rows, or pictures waiting in Sent, refuse a fresh start.
    if (!existed && use == TUse::Printing)
        CheckKnownRows(false, false);
    const QByteArray name = fileName.toUtf8();
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (use == TUse::Reading ? 0 : SQLITE_OPEN_CREATE);
    if (const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr); rc != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a connection even when it fails, so its message is copied
        // before the connection is closed.
        const std::string reason = m_db ? sqlite3_errmsg(m_db) : "не хватает памяти";
        sqlite3_close(m_db);
        m_db = nullptr;
        ThrowFailure(rc, "открытие " + fileName.toStdString(), reason.c_str());
    }
    try {
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // For Printing, the jobs table is looked for before the CREATE TABLE below, which would
        // otherwise hide a journal whose table is gone behind a new empty one.
        if (use == TUse::Printing) {
            // Looked at before anything is written: a journal refused stays as it was for the operator.
            CheckKnownRows(existed, HasTable("jobs"));
            // A damaged page found now stops printing before a row is trusted or written.
            TStatement check(m_db, "PRAGMA quick_check(1)");
            // quick_check(1) reports at most one problem; anything other than a single "ok" row
            // refuses the journal with the corruption reason.
            if (!check.Step() || check.Text(0) != QLatin1StringView("ok"))
                throw TJournalError(
                    (QStringLiteral("Журнал печати: ") + CodeReason(SQLITE_CORRUPT)).toStdString() +
                        " (проверка quick_check: " + check.Text(0).toStdString() + ")",
                    SQLITE_CORRUPT);
        }
        // Every commit is on the disk before the next step: a row marked sent survives a power cut.
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE IF NOT EXISTS jobs ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " time TEXT NOT NULL,"
             " order_name TEXT NOT NULL,"
             " picture TEXT NOT NULL,"
             " picture_size INTEGER NOT NULL,"
             " picture_mtime INTEGER NOT NULL,"
             " format TEXT NOT NULL,"
             " bill_name TEXT NOT NULL,"
             " cost REAL NOT NULL,"
             " printer TEXT NOT NULL,"
             " copies INTEGER NOT NULL,"
             " cups_job INTEGER NOT NULL DEFAULT 0,"
             " state TEXT NOT NULL,"
             " cups_uuid TEXT NOT NULL DEFAULT '',"
             " sent_folder TEXT NOT NULL DEFAULT '',"
             " archive_folder TEXT NOT NULL DEFAULT '',"
             " reprint_of INTEGER NOT NULL DEFAULT 0)");
        // Columns a journal of an earlier version lacks.
        for (const char* column : {"cups_uuid", "sent_folder", "archive_folder"}) {
            // A freshly created table already has these columns, so only files without them are
            // altered; cups_uuid and the folders default to empty text, and reprint_of to 0.
            if (!HasColumn(column))
                Exec((QByteArray("ALTER TABLE jobs ADD COLUMN ") + column + " TEXT NOT NULL DEFAULT ''")
                         .constData());
        }
        if (!HasColumn("reprint_of"))
            Exec("ALTER TABLE jobs ADD COLUMN reprint_of INTEGER NOT NULL DEFAULT 0");
        // Pictures put back into ToPrint to be printed again, each with the row it reprints: the first
        // row written for the picture links to it.
        Exec("CREATE TABLE IF NOT EXISTS reprints ("
             " order_name TEXT NOT NULL,"
             " picture TEXT NOT NULL,"
             " original INTEGER NOT NULL,"
             " PRIMARY KEY (order_name, picture))");
        // The prints left on each printer's media as the operator loaded it, counted down by the jobs
        // sent (-1: not counted), and the count at which the operator is warned.
        Exec("CREATE TABLE IF NOT EXISTS media ("
             " printer TEXT PRIMARY KEY,"
             " remaining INTEGER NOT NULL DEFAULT -1,"
             " threshold INTEGER NOT NULL DEFAULT 20)");
        // How far the scheduler's job events were read: one row at most.
        Exec("CREATE TABLE IF NOT EXISTS events_read ("
             " id INTEGER PRIMARY KEY CHECK (id = 1),"
             " subscription INTEGER NOT NULL,"
             " sequence INTEGER NOT NULL,"
             " job INTEGER NOT NULL,"
             " job_state INTEGER NOT NULL)");
        Exec("CREATE INDEX IF NOT EXISTS jobs_time ON jobs (time)"); // the history and statistics pages
        // Covers exactly the columns Newest filters on, so looking up a picture's last row can use
        // the index.
        Exec("CREATE INDEX IF NOT EXISTS jobs_picture ON jobs (order_name, picture, picture_size, "
             "picture_mtime)");
        // The mark beside the server's journal says from now on that it exists, and up to which row.
        const TJournalMark mark(fileName);
        // New starts the mark at 0. Printing writes the last row id only when there is no mark
        // yet. Reading leaves the mark alone.
        if (use == TUse::New)
            mark.Write(0);
        else if (use == TUse::Printing && !mark.Read())
            mark.Write(LastRowId());
        // The device and inode are taken once setup is done; StillAtPath compares the path against
        // them from then on.
        const auto identity = FileIdentity(fileName);
        if (!identity)
            throw TJournalError(
                QStringLiteral("Журнал печати: файл %1 пропал при открытии").arg(fileName).toStdString());
        std::tie(m_device, m_inode) = *identity;
    } catch (...) {
        // A constructor that throws runs no destructor, so the connection is closed here before
        // rethrowing.
        sqlite3_close(m_db);
        throw;
    }
}

TPrintJournal::~TPrintJournal() {
    // A connection to a file deleted or replaced meanwhile keeps its write-ahead log: closing would
    // delete the log at the path, which may now be another journal's.
    if (m_db && !StillAtPath()) {
        int keep = 1;
        sqlite3_file_control(m_db, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    }
    sqlite3_close(m_db);
}

void TPrintJournal::CheckKnownRows(bool existed, bool hadJobs) {
    // marked is the last row id the mark file recorded; it is empty when there is no mark.
    const std::optional<qint64> marked = TJournalMark(m_fileName).Read();
    // With no file or no jobs table, a mark means rows were written before and are now gone, so
    // the journal is refused.
    if (!existed || !hadJobs) {
        if (marked)
            throw TJournalError((existed
                                     ? QStringLiteral("Журнал печати: в файле %1 нет ни одной записи, хотя "
                                                      "журнал уже вёлся (последняя запись № %2)")
                                     : QStringLiteral("Журнал печати: файл %1 пропал (последняя запись "
                                                      "№ %2)"))
                                    .arg(m_fileName)
                                    .arg(*marked)
                                    .toStdString());
        // Without a mark, pictures waiting in the Sent folder beside the journal still refuse a
        // fresh start. This branch returns before LastRowId, which needs an open connection.
        if (PicturesWaitIn(QFileInfo(m_fileName).absolutePath() + QStringLiteral("/Sent")))
            throw TJournalError(QStringLiteral("Журнал печати: файла %1 нет, а в Data/Sent ждут "
                                               "отправленные снимки")
                                    .arg(m_fileName)
                                    .toStdString());
        return;
    }
    // With rows present, a last id below the mark means the newest rows were lost. For example, a
    // mark of 120 with MAX(id) 95 refuses the journal; a last id at or above the mark passes.
    if (const qint64 last = LastRowId(); marked && last < *marked)
        throw TJournalError(QStringLiteral("Журнал печати: в файле %1 нет последних записей (последняя № %2, "
                                           "а была записана № %3)")
                                .arg(m_fileName)
                                .arg(last)
                                .arg(*marked)
                                .toStdString());
}

void TPrintJournal::Exec(const char* sql) {
    char* error = nullptr;
    // SQLite's error text is copied before sqlite3_free releases it.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : "неизвестная ошибка";
        sqlite3_free(error);
        ThrowFailure(sqlite3_extended_errcode(m_db), "выполнение запроса", reason.c_str());
    }
}

bool TPrintJournal::HasTable(const char* table) {
    TStatement select(m_db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    select.Bind(1, QString::fromLatin1(table));
    return select.Step();
}

qint64 TPrintJournal::LastRowId() {
    // COALESCE turns the NULL that MAX gives for an empty table into 0.
    TStatement select(m_db, "SELECT COALESCE(MAX(id), 0) FROM jobs");
    return select.Step() ? select.Int(0) : 0;
}

bool TPrintJournal::StillAtPath() const {
    const auto identity = FileIdentity(m_fileName);
    // A deleted file gives no identity, and a replaced one gives a different device or inode;
    // either way this returns false.
    return identity && identity->first == m_device && identity->second == m_inode;
}

bool TPrintJournal::EmptyLog() {
    // A truncating checkpoint copies the log into the database and empties the -wal file. This
    // reports false whenever SQLite does not return SQLITE_OK, for instance SQLITE_BUSY.
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
           SQLITE_OK;
}

void TPrintJournal::ProbeWrite() {
    // BEGIN IMMEDIATE takes the write lock at once, so a held or read-only journal throws here, as
    // TJournalBusy or TJournalError, with nothing written.
    Exec("BEGIN IMMEDIATE");
    Exec("COMMIT");
}

qint64 TPrintJournal::Begin(const TJournalEntry& entry) {
    // A row written into a file no longer at the path would be lost with it.
    if (!StillAtPath())
        throw TJournalError(QStringLiteral("Журнал печати: файл %1 удалён или заменён во время работы")
                                .arg(m_fileName)
                                .toStdString());
    // Bumped before the write, as every writing method here does.
    ++m_generation;
    // ?2 and ?3 are reused to find the reprint link for the same order and picture; reprint_of is
    // 0 when none is recorded.
    TStatement insert(m_db,
                      "INSERT INTO jobs (time, order_name, picture, picture_size, picture_mtime, format,"
                      " bill_name, cost, printer, copies, state, reprint_of) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,"
                      "?9,?10,'sending',COALESCE((SELECT original FROM reprints WHERE order_name=?2 AND"
                      " picture=?3),0))");
    insert
        .Bind(1,
              (entry.Time.isValid() ? entry.Time : QDateTime::currentDateTime()).toString(Qt::ISODateWithMs))
        .Bind(2, entry.Picture.Order)
        .Bind(3, entry.Picture.Picture)
        .Bind(4, entry.Picture.Size)
        .Bind(5, entry.Picture.ModifiedMs)
        .Bind(6, entry.Format)
        .Bind(7, entry.BillName)
        .Bind(8, entry.Cost)
        .Bind(9, entry.Printer)
        .Bind(10, qint64(entry.Copies));
    insert.Step();
    const qint64 id = sqlite3_last_insert_rowid(m_db);
    // A Reading connection does not move the mark.
    if (m_use == TUse::Reading)
        return id;
    // The mark follows each new row, so a later Printing open can tell whether the file lost rows
    // written up to this one.
    TJournalMark(m_fileName).Write(id);
    return id;
}

bool TPrintJournal::HasColumn(const char* column) {
    TStatement info(m_db, "SELECT name FROM pragma_table_info('jobs')");
    while (info.Step()) {
        if (info.Text(0) == QLatin1StringView(column))
            return true;
    }
    return false;
}

void TPrintJournal::MarkSent(qint64 id, int cupsJobId) {
    ++m_generation;
    // An id with no row updates nothing and raises no error.
    TStatement update(m_db, "UPDATE jobs SET state='sent', cups_job=? WHERE id=?");
    update.Bind(1, qint64(cupsJobId)).Bind(2, id);
    update.Step();
}

void TPrintJournal::SetJob(qint64 id, int cupsJobId, const QString& uuid) {
    ++m_generation;
    TStatement update(m_db, "UPDATE jobs SET cups_job=?, cups_uuid=? WHERE id=?");
    update.Bind(1, qint64(cupsJobId)).Bind(2, uuid).Bind(3, id);
    update.Step();
}

void TPrintJournal::SetSentFolder(const QList<qint64>& ids, const QString& folder) {
    SetFolder(ids, "UPDATE jobs SET sent_folder=? WHERE id=?", folder);
}

void TPrintJournal::SetArchiveFolder(const QList<qint64>& ids, const QString& folder) {
    SetFolder(ids, "UPDATE jobs SET archive_folder=? WHERE id=?", folder);
}

void TPrintJournal::SetFolder(const QList<qint64>& ids, const char* update, const QString& folder) {
    ++m_generation;
    // All ids change in one transaction. On failure, ROLLBACK undoes the rows already updated; its
    // own result is ignored so that the first error propagates. An empty list commits an empty
    // transaction.
    Exec("BEGIN IMMEDIATE");
    try {
        for (const qint64 id : ids) {
            TStatement statement(m_db, update);
            statement.Bind(1, folder).Bind(2, id);
            statement.Step();
        }
        Exec("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void TPrintJournal::AddReprint(const QString& order, const QString& picture, qint64 original) {
    ++m_generation;
    // OR REPLACE on the (order, picture) key keeps one link per picture, so a second reprint
    // points to the newer original.
    TStatement insert(m_db, "INSERT OR REPLACE INTO reprints (order_name, picture, original) VALUES (?,?,?)");
    insert.Bind(1, order).Bind(2, picture).Bind(3, original);
    insert.Step();
}

bool TPrintJournal::KnowsOrder(const QString& order) {
    // True when the order appears in either jobs or reprints; ?1 is bound once and used in both
    // subqueries.
    TStatement select(m_db, "SELECT EXISTS (SELECT 1 FROM jobs WHERE order_name=?1) OR EXISTS (SELECT 1 FROM"
                            " reprints WHERE order_name=?1)");
    select.Bind(1, order);
    return select.Step() && select.Int(0) != 0;
}

std::optional<TJournalEntry> TPrintJournal::Entry(qint64 id) {
    // id is the primary key, so at most one row comes back; none gives nullopt.
    TStatement select(m_db, (QByteArray(kSelectEntries) + " WHERE id=?").constData());
    select.Bind(1, id);
    const QList<TJournalEntry> rows = ReadEntries(select);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<TJournalEntry> TPrintJournal::Sending() {
    // In id order, which is the order in which Begin wrote the rows.
    TStatement select(m_db, (QByteArray(kSelectEntries) + " WHERE state='sending' ORDER BY id").constData());
    return ReadEntries(select);
}

QList<TJournalEntry> TPrintJournal::Outstanding() {
    TStatement select(m_db, (QByteArray(kSelectEntries) + " WHERE state='sent' ORDER BY id").constData());
    return ReadEntries(select);
}

QList<TJournalEntry> TPrintJournal::InSentFolder(const QString& folder) {
    TStatement select(m_db, (QByteArray(kSelectEntries) + " WHERE sent_folder=? ORDER BY id").constData());
    select.Bind(1, folder);
    return ReadEntries(select);
}

void TPrintJournal::SetState(qint64 id, const char* state) {
    ++m_generation;
    TStatement update(m_db, "UPDATE jobs SET state=? WHERE id=?");
    update.Bind(1, QString::fromLatin1(state)).Bind(2, id);
    update.Step();
}

void TPrintJournal::MarkCancelled(qint64 id) {
    SetState(id, "cancelled");
}

void TPrintJournal::MarkTest(qint64 id) {
    SetState(id, "test");
}

void TPrintJournal::MarkDeleted(qint64 id) {
    SetState(id, "deleted");
}

void TPrintJournal::MarkCompleted(qint64 id) {
    SetState(id, "completed");
}

void TPrintJournal::MarkAborted(qint64 id) {
    SetState(id, "aborted");
}

std::optional<TJournalEntry> TPrintJournal::Newest(const TPictureIdentity& picture) {
    // All four identity parts must match, and the highest id is taken as the newest row.
    TStatement last(m_db, (QByteArray(kSelectEntries) + " WHERE order_name=? AND picture=? AND"
                                                        " picture_size=? AND picture_mtime=? ORDER BY id"
                                                        " DESC LIMIT 1")
                              .constData());
    last.Bind(1, picture.Order).Bind(2, picture.Picture).Bind(3, picture.Size).Bind(4, picture.ModifiedMs);
    const QList<TJournalEntry> rows = ReadEntries(last);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

bool TPrintJournal::WasSent(const TPictureIdentity& picture) {
    const std::optional<TJournalEntry> newest = Newest(picture);
    // Only the newest row for the exact identity decides; older rows for the same picture do not
    // count.
    return newest && newest->WentOut();
}

QList<TJournalEntry> TPrintJournal::Entries(int limit) {
    // Newest first; a negative limit means no limit in SQLite.
    TStatement select(m_db, (QByteArray(kSelectEntries) + " ORDER BY id DESC LIMIT ?").constData());
    select.Bind(1, qint64(limit));
    return ReadEntries(select);
}

QList<TJournalEntry> TPrintJournal::EntriesMatching(const TFilter& filter) {
    // A parameter left unbound is NULL: that bound or that search is off.
    TStatement select(m_db,
                      (QByteArray(kSelectEntries) +
                       " WHERE (?1 IS NULL OR time >= ?1) AND (?2 IS NULL OR time < ?2)"
                       " AND (?3 IS NULL OR order_name LIKE ?3 ESCAPE '\\' OR picture LIKE ?3 ESCAPE '\\')"
                       " AND (?5 IS NULL OR state=?5) AND (?6 IS NULL OR printer=?6) AND (?7 IS NULL OR"
                       " format=?7) AND (?8 IS NULL OR order_name=?8)"
                       " ORDER BY time DESC, id DESC LIMIT ?4")
                          .constData());
    // Times are stored as local ISO text, whose order is the order of time.
    if (filter.From.isValid())
        select.Bind(1, filter.From.toLocalTime().toString(Qt::ISODateWithMs));
    if (filter.To.isValid())
        select.Bind(2, filter.To.toLocalTime().toString(Qt::ISODateWithMs));
    if (!filter.Search.isEmpty()) {
        QString pattern = filter.Search;
        // Backslash is escaped first, so the escapes added for % and _ are not doubled. For
        // example, 50%_a becomes %50\%\_a% and is matched literally within the order or picture
        // name.
        pattern.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        select.Bind(3, QLatin1Char('%') + pattern + QLatin1Char('%'));
    }
    // The limit is always bound; -1 reads every row.
    select.Bind(4, qint64(filter.Limit));
    if (!filter.State.isEmpty())
        select.Bind(5, filter.State);
    if (!filter.Printer.isEmpty())
        select.Bind(6, filter.Printer);
    if (!filter.Format.isEmpty())
        select.Bind(7, filter.Format);
    if (!filter.Order.isEmpty())
        select.Bind(8, filter.Order);
    return ReadEntries(select);
}

QList<TMediaRecord> TPrintJournal::MediaRecords() {
    QList<TMediaRecord> records;
    TStatement select(m_db, "SELECT printer, remaining, threshold FROM media ORDER BY printer");
    while (select.Step())
        records.append({select.Text(0), int(select.Int(1)), int(select.Int(2))});
    return records;
}

void TPrintJournal::SaveMedia(const TMediaRecord& record) {
    // OR REPLACE on the printer key makes this both an insert and an update.
    TStatement save(m_db, "INSERT OR REPLACE INTO media (printer, remaining, threshold) VALUES (?,?,?)");
    save.Bind(1, record.Printer).Bind(2, qint64(record.Remaining)).Bind(3, qint64(record.Threshold));
    save.Step();
}

std::optional<TPrintJournal::TEventsRead> TPrintJournal::EventsRead() {
    TStatement select(m_db, "SELECT subscription, sequence, job, job_state FROM events_read WHERE id=1");
    // There is no row before the first SaveEventsRead, which gives nullopt.
    if (!select.Step())
        return std::nullopt;
    return TEventsRead{int(select.Int(0)), int(select.Int(1)), int(select.Int(2)), int(select.Int(3))};
}

void TPrintJournal::SaveEventsRead(const TEventsRead& read) {
    // The fixed id 1 with OR REPLACE keeps the single row that the table's CHECK allows.
    TStatement save(m_db, "INSERT OR REPLACE INTO events_read (id, subscription, sequence, job, job_state) "
                          "VALUES (1,?,?,?,?)");
    save.Bind(1, qint64(read.Subscription))
        .Bind(2, qint64(read.Sequence))
        .Bind(3, qint64(read.JobId))
        .Bind(4, qint64(read.JobState));
    save.Step();
}

QStringList TPrintJournal::Printers() {
    // Empty names are left out; SQLite removes duplicates and sorts.
    return Names("SELECT DISTINCT printer FROM jobs WHERE printer<>'' ORDER BY printer");
}

QStringList TPrintJournal::Formats() {
    return Names("SELECT DISTINCT format FROM jobs WHERE format<>'' ORDER BY format");
}

QStringList TPrintJournal::Names(const char* select) {
    QStringList names;
    // Reads the first column of every row the query gives, in the query's order.
    TStatement statement(m_db, select);
    while (statement.Step())
        names << statement.Text(0);
    return names;
}
