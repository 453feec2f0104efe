// The print engine on its own, without a window or a widget library: orders printed through the real
// CUPS print system and the private scheduler of the "cups" fixture, as a server without a display
// runs it.
#include "CupsJobs.h"
#include "OrderFiles.h"
#include "core/engine/EngineOperator.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <cups/cups.h>

namespace {
// Keeps the test pages it is shown.
class TRecordingOperator : public IEngineOperator {
public:
    void ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) override {
        Titles << orderName + QLatin1Char('/') + fileName;
        Pages << page;
    }
    QStringList Titles;
    QList<QImage> Pages;
};
} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private:
    QString order(const QString& name) const { return m_run + QLatin1Char('-') + name; }
    void addPicture(const QString& orderName, const QString& name, const QColor& colour, int copies = 1) {
        QVERIFY(AddOrderPicture(Path.ToPrint, orderName, name, colour, m_format, copies));
    }
    void makeFormat(const QStringList& printers) {
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        for (const QString& printer : printers)
            WritePrinterActive(Path.Formats, m_format, printer, true);
    }
    bool queueEmpty() const {
        return QDir(Path.ToPrint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    }
    QString log() const { return m_log.join(QLatin1Char('\n')); }

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        m_dir = std::make_unique<QTemporaryDir>();
        Path.Build(m_dir->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_log.clear();
        m_operator = TRecordingOperator();
        m_engine = std::make_unique<TPrintEngine>(PrintSystem());
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->SetOperator(&m_operator);
        m_engine->StartWorker(2);
    }
    void cleanup() {
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine.reset();
        m_dir.reset();
    }

    void ordersGoToThePrintersInTurnWithTheirCopies() {
        makeFormat({QStringLiteral("Photo_Alpha"), QStringLiteral("Photo_Beta")});
        addPicture(order(QStringLiteral("1")), QStringLiteral("1.bmp"), QColor(200, 0, 0), 2);
        addPicture(order(QStringLiteral("1")), QStringLiteral("2.bmp"), QColor(0, 200, 0));
        addPicture(order(QStringLiteral("1")), QStringLiteral("3.bmp"), QColor(0, 0, 200));
        addPicture(order(QStringLiteral("2")), QStringLiteral("1.bmp"), QColor(90, 90, 0));
        QSignalSpy chosen(m_engine.get(), &TPrintEngine::printerChosen);
        QSignalSpy inHand(m_engine.get(), &TPrintEngine::pictureInHand);
        QSignalSpy cleared(m_engine.get(), &TPrintEngine::pictureCleared);

        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 60000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));

        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QStringList seen;
        for (const TCupsJobInfo& job : jobs)
            seen << QStringLiteral("%1 @ %2 x%3")
                        .arg(job.Name, job.Printer)
                        .arg(ReadJob(job.Id).value_or(job).Copies);
        QCOMPARE(seen, (QStringList{order(QStringLiteral("1/1.bmp @ Photo_Alpha x2")),
                                    order(QStringLiteral("1/2.bmp @ Photo_Beta x1")),
                                    order(QStringLiteral("1/3.bmp @ Photo_Alpha x1")),
                                    order(QStringLiteral("2/1.bmp @ Photo_Beta x1"))}));
        QString error;
        QVERIFY2(WaitForJobEnd(jobs[0].Id, &error), qPrintable(error));
        const auto page = ReadSpooled(jobs[0].Id, &error);
        QVERIFY2(page, qPrintable(error));
        QCOMPARE(PixelAt(*page, page->Width() / 2, page->Height() / 2), (TRgb{200, 0, 0}));

        // What the engine told, picture by picture.
        QCOMPARE(chosen.size(), 4);
        QCOMPARE(chosen.at(1), (QVariantList{m_format, QStringLiteral("Photo_Beta")}));
        QCOMPARE(inHand.size(), 4);
        QCOMPARE(inHand.at(3), (QVariantList{order(QStringLiteral("2")), QStringLiteral("1.bmp")}));
        QCOMPARE(cleared.size(), 4);
        QStringList expected{QStringLiteral("РАБОТАЕТ")};
        for (const TCupsJobInfo& job : jobs)
            expected << QStringLiteral("Отправлено: %1 > %2, копий %3, задание %4")
                            .arg(job.Name, job.Printer)
                            .arg(ReadJob(job.Id).value_or(job).Copies)
                            .arg(job.Id);
        QTRY_COMPARE(m_log, expected); // the last lines may still be on their way
    }

    void aBrokenPictureStopsTheSpoolerAndStays() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        const QString dir = Path.ToPrint + order(QStringLiteral("bad"));
        addPicture(order(QStringLiteral("bad")), QStringLiteral("p.bmp"), Qt::gray);
        QFile broken(dir + QStringLiteral("/p.bmp"));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("BM this is no picture");
        broken.close();
        QVERIFY(AgeFile(broken.fileName()));
        QSignalSpy states(m_engine.get(), &TPrintEngine::stateChanged);
        QSignalSpy failed(m_engine.get(), &TPrintEngine::pictureFailed);

        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->SpoolActive, 30000);
        QTRY_COMPARE(states.size(), 3);
        QCOMPARE(states.at(2).at(0).value<TPrintEngine::TState>(), TPrintEngine::TState::Stopped);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0), (QVariantList{order(QStringLiteral("bad")), QStringLiteral("p.bmp")}));
        QCOMPARE(m_log.size(), 5);
        QCOMPARE(m_log.mid(0, 2), (QStringList{QStringLiteral("РАБОТАЕТ"),
                                               QStringLiteral("Ошибка отправки в печать: ") +
                                                   order(QStringLiteral("bad/p.bmp"))}));
        // The reason follows, naming the file that could not be read.
        QVERIFY2(m_log.at(2).startsWith(QStringLiteral("Причина: ")) &&
                     m_log.at(2).contains(broken.fileName()),
                 qPrintable(m_log.at(2)));
        QCOMPARE(m_log.mid(3),
                 (QStringList{QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."), QStringLiteral("ОСТАНОВЛЕН")}));
        QVERIFY(m_engine->StopRequested);
        QVERIFY(QFileInfo::exists(broken.fileName()));
        QVERIFY(JobsNamed(m_run).isEmpty());
    }

    // More copies than the queue takes in one job (copies-supported 1-9999): several jobs adding up to
    // the copies asked, and the queue goes on.
    void copiesAboveTheQueuesLimitGoOutAsSeveralJobs() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        addPicture(order(QStringLiteral("many")), QStringLiteral("p.bmp"), QColor(60, 60, 60), 12000);
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QList<int> copies;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            copies << ReadJob(job.Id).value_or(job).Copies;
        QCOMPARE(copies, (QList<int>{9999, 2001}));
        QVERIFY(m_log.contains(QStringLiteral("Копий больше, чем принимает принтер: ") +
                               order(QStringLiteral("many/p.bmp")) +
                               QStringLiteral(" - 2 задания (9999 + 2001)")));
    }

    // An order copied picture by picture is not begun until it has arrived whole; an order that arrives
    // whole meanwhile does not slip in between its pictures.
    void ordersPrintInOnePiece() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        m_engine->Start();
        const QString slow = order(QStringLiteral("a-slow"));
        const QString whole = order(QStringLiteral("b-whole"));
        const auto write = [&](const QString& orderName, int number) {
            QImage image(300, 200, QImage::Format_RGB888);
            image.fill(QColor(number * 30, 40, 90));
            const QString dir = Path.ToPrint + orderName;
            QDir().mkpath(dir);
            const QString picture = dir + QStringLiteral("/%1.bmp").arg(number);
            QVERIFY(image.save(picture, "BMP"));
            QFile settings(picture + QStringLiteral(".ini"));
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write(QStringLiteral("[Main]\r\nFormat=%1\r\nCopies=1\r\n").arg(m_format).toUtf8());
        };
        for (int number = 1; number <= 5; ++number) {
            write(slow, number); // as copying software writes it, a picture every 400 ms
            if (number == 2)
                for (int other = 1; other <= 3; ++other)
                    write(whole, other);
            QTest::qWait(400);
        }
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 60000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QStringList orders;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            orders << job.Name.section(QLatin1Char('/'), 0, 0);
        QCOMPARE(orders.size(), 8);
        QCOMPARE(orders, (QStringList{whole, whole, whole, slow, slow, slow, slow, slow}));
    }

    // With the option on, a picture broken in itself (undecodable, or naming a format that does not
    // exist) goes to Errors/<order>/ with its settings file and the queue goes on; with it off it stops.
    void aBrokenPictureGoesToErrorsWhenAskedAndTheQueueGoesOn() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        TEngineSettings settings;
        settings.ContinueOnFileError = true;
        m_engine->SetSettings(settings);
        const QString name = order(QStringLiteral("mixed"));
        addPicture(name, QStringLiteral("1-bad.bmp"), Qt::gray);
        QFile broken(Path.ToPrint + name + QStringLiteral("/1-bad.bmp"));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("BM this is no picture");
        broken.close();
        QVERIFY(AgeFile(broken.fileName()));
        QVERIFY(AddOrderPicture(Path.ToPrint, name, QStringLiteral("2-noformat.bmp"), Qt::gray,
                                QStringLiteral("9x13")));
        addPicture(name, QStringLiteral("3-good.bmp"), QColor(0, 150, 0));

        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        const QString errors = Path.Self + QStringLiteral("Errors/") + name + QLatin1Char('/');
        for (const char* file : {"1-bad.bmp", "1-bad.bmp.ini", "2-noformat.bmp", "2-noformat.bmp.ini"})
            QVERIFY2(QFileInfo::exists(errors + QString::fromLatin1(file)), file);
        QCOMPARE(JobsNamed(m_run).size(), 1);
        QCOMPARE(JobsNamed(m_run).first().Name, name + QStringLiteral("/3-good.bmp"));
        QVERIFY(m_log.contains(QStringLiteral("Файл перенесён в папку ошибок: Errors/") + name +
                               QStringLiteral("/2-noformat.bmp")));
        QVERIFY(m_log.contains(QStringLiteral("Причина: формат «9x13» не найден")));
    }

    // A printed picture waits in Data/Sent/ until its job completed, then goes. A server that ended
    // after its page went out and before the picture left its order left a row "sent": the picture is
    // not printed again and goes the same way. One whose row was left "sending" without a job prints.
    void theJournalDecidesWhatAnEndedServerLeftBehind() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        const QString name = order(QStringLiteral("left"));
        addPicture(name, QStringLiteral("first.bmp"), QColor(7, 8, 9));
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        const auto sentEmpty = [] {
            return QDir(Path.Data + QStringLiteral("Sent"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(sentEmpty(), 30000);
        TJournalEntry first = TPrintJournal(TPrintJournal::FileIn(Path.Data)).Entries().first();
        QCOMPARE(first.State, QStringLiteral("completed"));
        QVERIFY(first.CupsJobUuid.startsWith(QStringLiteral("urn:uuid:")));
        m_engine->Stop();

        addPicture(name, QStringLiteral("sent.bmp"), QColor(1, 2, 3));
        addPicture(name, QStringLiteral("sending.bmp"), QColor(4, 5, 6));
        {
            TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
            TJournalEntry sent;
            sent.Picture = TPictureIdentity::Of(Path.ToPrint, name, QStringLiteral("sent.bmp"));
            const qint64 row = journal.Begin(sent);
            journal.SetJob(row, first.CupsJobId, first.CupsJobUuid); // its job printed
            journal.MarkSent(row, first.CupsJobId);
            TJournalEntry sending;
            sending.Picture = TPictureIdentity::Of(Path.ToPrint, name, QStringLiteral("sending.bmp"));
            journal.Begin(sending);
        }
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QTRY_VERIFY_WITH_TIMEOUT(sentEmpty(), 30000);
        const QList<TCupsJobInfo> jobs = JobsNamed(m_run);
        QCOMPARE(jobs.size(), 2);
        QCOMPARE(jobs.last().Name, name + QStringLiteral("/sending.bmp"));
        QVERIFY(m_log.contains(QStringLiteral("Файл уже отпечатан, удалён из очереди: ") + name +
                               QStringLiteral("/sent.bmp")));
        // The printed picture's row is followed to its job's end, with the job's number.
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        QTRY_COMPARE_WITH_TIMEOUT(journal.Entries().first().State, QStringLiteral("completed"), 30000);
        const QList<TJournalEntry> entries = journal.Entries();
        QCOMPARE(entries.first().CupsJobId, jobs.last().Id);
        QCOMPARE(entries.first().Printer, QStringLiteral("Photo_Alpha"));
    }

    // A server killed between creating a job and recording its number left a row "sending" without a
    // job and a held job of its page: that job is cancelled at the next start, never released, and
    // the picture prints once.
    void aHeldJobTheJournalHasNoNumberForIsCancelled() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        const QString name = order(QStringLiteral("held"));
        addPicture(name, QStringLiteral("p.bmp"), QColor(9, 9, 9));
        {
            TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
            TJournalEntry sending;
            sending.Picture = TPictureIdentity::Of(Path.ToPrint, name, QStringLiteral("p.bmp"));
            sending.Printer = QStringLiteral("Photo_Alpha");
            journal.Begin(sending);
        }
        const std::unique_ptr<IPrinterDriver> driver =
            PrintSystem()->OpenPrinter(QStringLiteral("Photo_Alpha"));
        QVERIFY(driver);
        TJobTicket ticket;
        ticket.Title = name + QStringLiteral("/p.bmp");
        ticket.Paper = driver->Papers().value(driver->DefaultPaperIndex());
        // Left open, as by a process that died: the job stays held with half a page.
        IPrintJob* orphan = driver->StartJob(ticket).release();
        const int orphanId = orphan->JobId();

        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QString error;
        const auto cancelled = WaitForJobEnd(orphanId, &error);
        QVERIFY2(cancelled, qPrintable(error));
        QCOMPARE(cancelled->State, int(IPP_JSTATE_CANCELED));
        QList<int> states;
        for (const TCupsJobInfo& job : JobsNamed(m_run)) {
            const auto ended = WaitForJobEnd(job.Id, &error);
            QVERIFY2(ended, qPrintable(error));
            states << ended->State;
        }
        QCOMPARE(states, (QList<int>{IPP_JSTATE_CANCELED, IPP_JSTATE_COMPLETED}));
    }

    void testModeHandsThePageOverAndSendsNothing() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        TEngineSettings settings;
        settings.TestPrint = true;
        m_engine->SetSettings(settings);
        addPicture(order(QStringLiteral("t")), QStringLiteral("p.bmp"), QColor(10, 120, 10));

        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 30000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QCOMPARE(m_operator.Titles, QStringList{order(QStringLiteral("t/p.bmp"))});
        // The whole sheet of the printer's paper in the format's shape (152 x 102: the printer has no
        // saved settings, so its driver's on the format's paper), the picture on it.
        const QImage& page = m_operator.Pages.first();
        QCOMPARE(page.size(), QSize(1800, 1200));
        QCOMPARE(page.pixelColor(900, 600), QColor(10, 120, 10));
        QVERIFY(JobsNamed(m_run).isEmpty());
    }

    // A printed order is kept in the archive once its jobs completed, and printed again from there as a
    // new order: once, with the copies asked, its rows linked to the rows it came from. Kept for no days,
    // a printed picture is deleted as before and cannot be printed again.
    void aPrintedOrderIsKeptAndPrintsAgainFromTheArchive() {
        makeFormat({QStringLiteral("Photo_Alpha")});
        const QString name = order(QStringLiteral("a"));
        addPicture(name, QStringLiteral("1.bmp"), QColor(200, 10, 10), 2);
        addPicture(name, QStringLiteral("2.bmp"), QColor(10, 10, 200));
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        m_engine->Start();
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        const QString kept =
            Path.Data + QStringLiteral("Archive/") + day + QLatin1Char('/') + name + QLatin1Char('/');
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo::exists(kept + QStringLiteral("2.bmp.ini")) || !m_engine->SpoolActive, 60000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QVERIFY(QFileInfo::exists(kept + QStringLiteral("1.bmp")));
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        const auto rowOf = [&](const QString& orderName, const QString& picture) {
            for (const TJournalEntry& entry : journal.Entries())
                if (entry.Picture.Order == orderName && entry.Picture.Picture == picture)
                    return entry;
            return TJournalEntry{};
        };
        const TJournalEntry original = rowOf(name, QStringLiteral("1.bmp"));
        QCOMPARE(original.State, QStringLiteral("completed"));
        QCOMPARE(original.ArchiveFolder, day + QLatin1Char('/') + name);

        // One picture with 3 copies, then the whole order as it was.
        const QList<TReprint> placed = m_engine->Reprint({original.Id}, 3);
        QCOMPARE(placed.size(), 1);
        QCOMPARE(placed.first().Order, name + QStringLiteral("_повтор1"));
        QCOMPARE(m_engine->ReprintOrder(name, 0).Order, name + QStringLiteral("_повтор2"));
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 60000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        QStringList seen;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            seen << QStringLiteral("%1 x%2").arg(job.Name).arg(ReadJob(job.Id).value_or(job).Copies);
        seen.sort();
        QCOMPARE(seen, (QStringList{name + QStringLiteral("/1.bmp x2"), name + QStringLiteral("/2.bmp x1"),
                                    name + QStringLiteral("_повтор1/1.bmp x3"),
                                    name + QStringLiteral("_повтор2/1.bmp x2"),
                                    name + QStringLiteral("_повтор2/2.bmp x1")}));
        QCOMPARE(rowOf(name + QStringLiteral("_повтор1"), QStringLiteral("1.bmp")).ReprintOf, original.Id);
        QCOMPARE(rowOf(name + QStringLiteral("_повтор2"), QStringLiteral("2.bmp")).ReprintOf,
                 rowOf(name, QStringLiteral("2.bmp")).Id);
        QVERIFY(
            m_log.contains(QStringLiteral("Заказ %1 поставлен в очередь для повторной печати как %1_повтор1 "
                                          "(файлов 1, копий 3)")
                               .arg(name)));

        // Nothing kept: the printed picture is deleted once it printed, and the history cannot print it
        // again.
        TEngineSettings settings;
        settings.KeepPrintedDays = 0;
        m_engine->SetSettings(settings);
        const QString gone = order(QStringLiteral("b"));
        addPicture(gone, QStringLiteral("1.bmp"), QColor(9, 9, 9));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(gone, QStringLiteral("1.bmp")).State == QStringLiteral("completed"),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(Path.Data + QStringLiteral("Sent"))
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                                     .isEmpty(),
                                 30000);
        QVERIFY(rowOf(gone, QStringLiteral("1.bmp")).ArchiveFolder.isEmpty());
        QVERIFY(!QFileInfo::exists(Path.Data + QStringLiteral("Archive/") + day + QLatin1Char('/') + gone));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_engine->ReprintOrder(gone, 0));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TPrintEngine> m_engine;
    TRecordingOperator m_operator;
    QStringList m_log;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
