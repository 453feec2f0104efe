// The engine never prints without its journal: a journal deleted or replaced while it runs stops the
// sending at once (a file put in its place is taken only when it holds the rows written), one held by
// another connection is waited for and told once, one that cannot be written stops printing with the
// reason, told once; a journal missing while pictures wait in Data/Sent/ is a fault until the operator
// starts a new one, and the pictures no row explains then go to Errors/ with a note.
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/engine/UnexplainedPictures.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtTest>
#include <cstdio>
#include <sqlite3.h>

namespace {
const QString kFormat = QStringLiteral("10x15");

// A second connection to the journal, as the sqlite3 shell or a backup program holds one.
class TOtherConnection {
public:
    explicit TOtherConnection(const QString& file) { sqlite3_open(file.toUtf8().constData(), &m_db); }
    ~TOtherConnection() { sqlite3_close(m_db); }
    bool Exec(const QString& sql) {
        return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* m_db = nullptr;
};
} // namespace

class TestEngineJournal : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrintEngine> m_engine;
    QStringList m_log;

    QString journalFile() const { return TPrintJournal::FileIn(Path.Data); }
    void startEngine() {
        m_engine = std::make_unique<TPrintEngine>(m_system);
        m_engine->SetIdlePause(100);
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(journalFile());
        m_engine->StartWorker(2);
        m_engine->Start();
    }
    bool addPicture(const QString& order) {
        return AddOrderPicture(Path.ToPrint, order, QStringLiteral("1.bmp"), Qt::red, kFormat);
    }
    // Waits until the order left ToPrint printed, or the spooler stopped.
    bool printed(const QString& order) {
        (void)QTest::qWaitFor(
            [&] { return !QFileInfo::exists(Path.ToPrint + order) || !m_engine->SpoolActive; }, 30000);
        return !QFileInfo::exists(Path.ToPrint + order);
    }
    // Waits for an error stop on the journal; its lines.
    QStringList journalStop() {
        QStringList lines;
        [&] {
            QTRY_COMPARE_WITH_TIMEOUT(m_engine->State(), TServerState::StoppedByError, 30000);
            QVERIFY(m_engine->ErrorStop().JournalFault);
            lines = m_engine->ErrorStop().Lines;
        }();
        return lines;
    }
    int count(const QString& part) const {
        int n = 0;
        for (const QString& line : m_log)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        QCOMPARE(CreateFormatFiles(Path.Formats, kFormat, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, kFormat, QStringLiteral("Lab"), true);
        m_log.clear();
    }
    void cleanup() {
        if (m_engine) {
            if (m_engine->SpoolActive)
                m_engine->Stop();
            m_engine->WaitForWorkerEnd();
        }
        m_engine.reset();
        m_system.reset();
        m_dir.reset();
    }

    // The journal deleted, or replaced by a file without the last row written: nothing more is sent,
    // the stop says why, and a start stops again; a file with the same rows put in its place is taken
    // and printing goes on.
    void aJournalDeletedOrReplacedStopsTheSending_data() {
        QTest::addColumn<QString>("harm");
        QTest::addColumn<bool>("goesOn");
        QTest::newRow("deleted") << QStringLiteral("delete") << false;
        QTest::newRow("an older copy in its place") << QStringLiteral("older") << false;
        QTest::newRow("a copy with the same rows") << QStringLiteral("same") << true;
    }
    void aJournalDeletedOrReplacedStopsTheSending() {
        QFETCH(QString, harm);
        QFETCH(bool, goesOn);
        const QString older = Path.Data + QStringLiteral("older.db");
        const QString same = Path.Data + QStringLiteral("same.db");
        startEngine();
        // An older copy: the server's journal without the rows it writes below.
        QVERIFY(TOtherConnection(journalFile()).Exec(QStringLiteral("VACUUM INTO '%1'").arg(older)));
        QVERIFY(addPicture(QStringLiteral("a")));
        QVERIFY(printed(QStringLiteral("a")));
        QCOMPARE(m_system->Jobs().size(), 1);
        QVERIFY(TOtherConnection(journalFile()).Exec(QStringLiteral("VACUUM INTO '%1'").arg(same)));

        if (harm == QLatin1String("delete"))
            QVERIFY(QFile::remove(journalFile()));
        else
            QVERIFY(::rename(QFile::encodeName(harm == QLatin1String("same") ? same : older).constData(),
                             QFile::encodeName(journalFile()).constData()) == 0);
        QVERIFY(addPicture(QStringLiteral("b")));
        if (goesOn) {
            QVERIFY(printed(QStringLiteral("b")));
            QCOMPARE(m_system->Jobs().size(), 2);
            QCOMPARE(count(QStringLiteral("на его месте журнал с теми же записями")), 1);
            // The row of the second picture is in the file at the path.
            TPrintJournal journal(journalFile(), TPrintJournal::TUse::Reading);
            QCOMPARE(journal.LastRowId(), 2);
            return;
        }
        const QStringList lines = journalStop();
        QVERIFY2(lines.join(QLatin1Char('\n')).contains(QStringLiteral("удалён или заменён во время работы")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(m_system->Jobs().size(), 1);
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("b/1.bmp")));
        // A start stops again at once, with the same reason.
        m_engine->Start();
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->State(), TServerState::StoppedByError, 30000);
        QVERIFY(m_engine->ErrorStop().JournalFault);
        QCOMPARE(m_system->Jobs().size(), 1);
    }

    // Another connection holds the journal longer than a statement waits: the spooler keeps running,
    // nothing is sent meanwhile, the wait and its end are told once each, and the picture prints once
    // after.
    void aJournalHeldByAnotherConnectionIsWaitedFor() {
        startEngine();
        QVERIFY(addPicture(QStringLiteral("a")));
        QVERIFY(printed(QStringLiteral("a")));
        {
            TOtherConnection other(journalFile());
            QVERIFY(other.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(addPicture(QStringLiteral("b")));
            QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("Журнал печати занят другой программой")), 1,
                                      30000);
            // Held past a second statement's wait.
            QTest::qWait(TPrintJournal::kBusyTimeoutMs + 2000);
            QVERIFY(m_engine->SpoolActive);
            QCOMPARE(m_system->Jobs().size(), 1);
            QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("b/1.bmp")));
            QVERIFY(other.Exec(QStringLiteral("COMMIT")));
        }
        QVERIFY(printed(QStringLiteral("b")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("Журнал печати снова доступен")), 1, 30000);
        QCOMPARE(m_system->Jobs().size(), 2);
        QCOMPARE(count(QStringLiteral("Журнал печати занят другой программой")), 1);
        QVERIFY(m_engine->SpoolActive);
    }

    // A journal that cannot be written (made immutable) stops printing with the reason, told once
    // however many passes follow; nothing is sent without its row, and once it can be written again a
    // start prints the picture.
    void aJournalThatCannotBeWrittenStopsPrintingOnce() {
        startEngine();
        QVERIFY(addPicture(QStringLiteral("a")));
        QVERIFY(printed(QStringLiteral("a")));
        const QStringList files{journalFile(), journalFile() + QStringLiteral("-wal")};
        if (QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("+i")} + files) != 0)
            QSKIP("this file system cannot make a file immutable (chattr +i): the case is not tried here");
        auto mutableAgain = qScopeGuard(
            [&] { QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("-i")} + files); });
        QVERIFY(addPicture(QStringLiteral("b")));
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->State(), TServerState::StoppedByError, 30000);
        QVERIFY2(
            m_engine->ErrorStop().Lines.join(QLatin1Char('\n')).contains(QStringLiteral("Журнал печати:")),
            qPrintable(m_engine->ErrorStop().Lines.join(QLatin1Char('\n'))));
        QTest::qWait(3000); // passes go on while the spooler is stopped
        QCOMPARE(count(QStringLiteral("Журнал печати:")), 1);
        QCOMPARE(m_system->Jobs().size(), 1);
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("b/1.bmp")));

        mutableAgain.dismiss();
        QCOMPARE(QProcess::execute(QStringLiteral("chattr"), QStringList{QStringLiteral("-i")} + files), 0);
        m_engine->Start();
        QVERIFY(printed(QStringLiteral("b")));
        QCOMPARE(m_system->Jobs().size(), 2);
    }

    // The journal refuses to name the folder a printed picture waits in (here a trigger of another
    // program): the picture is kept there all the same, never deleted (its job might still be lost), and
    // the next start hands it to the operator in Errors/, no row explaining it.
    void aPrintedPictureTheJournalCannotPlaceIsKept() {
        startEngine();
        QVERIFY(addPicture(QStringLiteral("a")));
        QVERIFY(printed(QStringLiteral("a")));
        QVERIFY(TOtherConnection(journalFile())
                    .Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF sent_folder ON jobs "
                                         "BEGIN SELECT RAISE(ABORT, 'refused by a test'); END")));
        QVERIFY(addPicture(QStringLiteral("b")));
        QVERIFY(printed(QStringLiteral("b")));
        QCOMPARE(m_system->Jobs().size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("refused by a test")), 1, 10000);
        const QString waiting = Path.Data + QStringLiteral("Sent/2/1.bmp");
        QTest::qWait(3000); // the follow-up settles the job meanwhile
        QVERIFY(QFileInfo::exists(waiting));

        QVERIFY(TOtherConnection(journalFile()).Exec(QStringLiteral("DROP TRIGGER refuse")));
        m_engine->Stop();
        m_engine->WaitForWorkerEnd();
        m_engine.reset();
        startEngine();
        const QString errors = Path.Self + QStringLiteral("Errors/") + UnexplainedOrder(QStringLiteral("2"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(errors + QStringLiteral("/1.bmp")), 30000);
        QVERIFY(!QFileInfo::exists(waiting));
        QCOMPARE(m_system->Jobs().size(), 2);
    }

    // Missing while a picture waits in Data/Sent/, or damaged, at start: nothing is printed and the
    // picture stays; the operator's new journal keeps a damaged file aside, and the next start moves
    // the picture no row explains to Errors/ with its note and prints the queue.
    void aJournalMissingOrDamagedAtStartWaitsForANewOne_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("missing") << false;
        QTest::newRow("damaged") << true;
    }
    void aJournalMissingOrDamagedAtStartWaitsForANewOne() {
        QFETCH(bool, damaged);
        const QString sent = Path.Data + QStringLiteral("Sent/7/");
        QVERIFY(AddOrderPicture(Path.Data + QStringLiteral("Sent/"), QStringLiteral("7"),
                                QStringLiteral("p.bmp"), Qt::green, kFormat));
        if (damaged) {
            QFile file(journalFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(8192, 'x'));
        }
        QVERIFY(addPicture(QStringLiteral("a")));
        startEngine();
        const QStringList lines = journalStop();
        QVERIFY2(lines.join(QLatin1Char('\n'))
                     .contains(damaged ? QStringLiteral("повреждён") : QStringLiteral("Data/Sent")),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        QVERIFY(m_system->Jobs().isEmpty());
        QVERIFY(QFileInfo::exists(sent + QStringLiteral("p.bmp")));
        QVERIFY(!m_engine->JournalFault().isEmpty());

        const QString kept = m_engine->StartNewJournal();
        QCOMPARE(m_engine->State(), TServerState::Stopped);
        QVERIFY(m_engine->JournalFault().isEmpty());
        QCOMPARE(kept.isEmpty(), !damaged);
        if (damaged) {
            QVERIFY(kept.startsWith(journalFile() + QStringLiteral(".broken-")));
            QFile old(kept);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray(8192, 'x'));
        }

        m_engine->Start();
        QVERIFY(printed(QStringLiteral("a")));
        QCOMPARE(m_system->Jobs().size(), 1);
        const QString errors = Path.Self + QStringLiteral("Errors/") + UnexplainedOrder(QStringLiteral("7"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(errors + QStringLiteral("/p.bmp")), 30000);
        QVERIFY(QFileInfo::exists(errors + QStringLiteral("/p.bmp.ini")));
        QFile note(errors + QStringLiteral("/p.bmp.reason.txt"));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(note.readAll()).trimmed(), UnexplainedReason());
        QVERIFY(!QFileInfo::exists(sent));
        QCOMPARE(count(QStringLiteral("Снимок без записи в журнале перенесён в папку ошибок")), 1);
    }
};

QTEST_GUILESS_MAIN(TestEngineJournal)
#include "test_enginejournal.moc"
