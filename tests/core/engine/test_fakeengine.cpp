// The engine on a fake print system: a picture sent as several jobs whose later job fails never
// prints the earlier jobs' copies again (it comes back for the copies that did not print); a printer
// without saved settings prints with its driver's, on the format's paper; an error no step handles is
// logged, once for as long as it lasts.
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/EngineOperator.h"
#include "core/engine/EngineSettings.h"
#include "core/engine/PictureCleanUp.h"
#include "core/engine/PrintEngine.h"
#include "core/files/FolderHandle.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/formats/PrinterSetup.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {
// Test mode's operator that looks at every page and lets it go.
class TLookingOperator final : public IEngineOperator {
public:
    void ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) override {
        Shown << orderName + QLatin1Char('/') + fileName;
        QVERIFY(!page.isNull());
    }
    QStringList Shown;
};
} // namespace

class TestFakeEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
    }

    // An A4 format printed first with its saved A4 settings, then a format whose printer has no saved
    // settings: its picture goes out on the format's own paper, not on what the last one left.
    void aPrinterWithoutSavedSettingsPrintsOnTheFormatsPaper() {
        auto system = std::make_shared<TFakePrintSystem>();
        system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("A4"), 297, 210, false, 0, QString()),
                 TCreateResult::Created);
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("10x15"), 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        for (const QString& format : {QStringLiteral("A4"), QStringLiteral("10x15")})
            WritePrinterActive(Path.Formats, format, QStringLiteral("Lab"), true);
        {
            TPrinter printer(system);
            printer.SetPrinterIndex(printer.IndexOf(QStringLiteral("Lab")));
            SetSettingsBlockPaperSize(printer, 9); // A4
            TPrinterSetup(printer).SaveSetup(
                PrinterSetupFile(Path.Formats, QStringLiteral("A4"), QStringLiteral("Lab")));
        }
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("1"), QStringLiteral("a.bmp"), Qt::red,
                                QStringLiteral("A4")));
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("2"), QStringLiteral("b.bmp"), Qt::blue,
                                QStringLiteral("10x15")));

        TPrintEngine engine(system);
        engine.StartWorker(2);
        engine.Start();
        QTRY_VERIFY_WITH_TIMEOUT(system->Jobs().size() == 2 || !engine.SpoolActive, 30000);
        QVERIFY(engine.SpoolActive);
        engine.Stop();
        engine.WaitForWorkerEnd();
        QStringList papers;
        for (const TFakeJob& job : system->Jobs())
            papers << job.Ticket.Paper.Name;
        QCOMPARE(papers, (QStringList{QStringLiteral("A4"), QStringLiteral("10x15 Borderless")}));
    }

    // Test mode keeps the order: both pictures of a two-picture order go with their settings to
    // TestPrint/<order>/, one log line and one "test" row each, nothing printed; a second test of an
    // order of that name never replaces the first one's pictures.
    void testModeKeepsThePicturesInTestPrint() {
        auto system = std::make_shared<TFakePrintSystem>();
        system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        const QString format = QStringLiteral("10x15");
        QCOMPARE(CreateFormatFiles(Path.Formats, format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, format, QStringLiteral("Lab"), true);
        TLookingOperator op;
        QStringList log;
        TPrintEngine engine(system);
        connect(&engine, &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        engine.OpenJournal(TPrintJournal::FileIn(Path.Data));
        TEngineSettings settings;
        settings.TestPrint = true;
        engine.SetSettings(settings);
        engine.SetOperator(&op);
        engine.StartWorker(2);
        for (int round = 1; round <= 2; ++round) {
            for (const QString& name : {QStringLiteral("1.bmp"), QStringLiteral("2.bmp")})
                QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("o"), name, Qt::red, format, 2));
            engine.Start();
            QTRY_VERIFY_WITH_TIMEOUT(
                !QFileInfo::exists(Path.ToPrint + QStringLiteral("o")) || !engine.SpoolActive, 30000);
            QVERIFY(engine.SpoolActive);
            engine.Stop();
        }
        engine.WaitForWorkerEnd();
        QCOMPARE(op.Shown.size(), 4);
        QVERIFY(system->Jobs().isEmpty());
        for (const QString& folder : {QStringLiteral("TestPrint/o/"), QStringLiteral("TestPrint/o-2/")})
            for (const QString& name : {QStringLiteral("1.bmp"), QStringLiteral("1.bmp.ini"),
                                        QStringLiteral("2.bmp"), QStringLiteral("2.bmp.ini")})
                QVERIFY2(QFileInfo::exists(Path.Self + folder + name), qPrintable(folder + name));
        QCOMPARE(log.count(QStringLiteral("Просмотрен без печати: o/1.bmp > TestPrint/o")), 1);
        QCOMPARE(log.count(QStringLiteral("Просмотрен без печати: o/1.bmp > TestPrint/o-2")), 1);
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        QStringList states;
        for (const TJournalEntry& entry : journal.Entries())
            states << entry.State + QLatin1Char(' ') + QString::number(entry.Copies);
        QCOMPARE(states, QStringList(4, QStringLiteral("test 2")));
    }

    // Why a file could not be removed, in the operator's words: for missing rights, who owns the
    // folder and the file, and who the server runs as.
    void aRemovalFailureNamesItsReason() {
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("r"), QStringLiteral("p.bmp"), Qt::red,
                                QStringLiteral("10x15")));
        const TFolderHandle folder = TFolderHandle::Open(Path.ToPrint + QStringLiteral("r"));
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() == 0 && nobody != nullptr)
            QCOMPARE(::fchownat(folder.Fd(), "p.bmp", nobody->pw_uid, nobody->pw_gid, 0), 0);
        const QString me = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        const QString fileOwner = ::geteuid() == 0 && nobody != nullptr ? QStringLiteral("nobody") : me;
        for (const int error : {EACCES, EPERM})
            QCOMPARE(RemovalFailure(folder, QStringLiteral("p.bmp"), error),
                     QStringLiteral("нет прав на удаление (папка заказа принадлежит пользователю %1, файл "
                                    "принадлежит пользователю %2; сервер работает как %1)")
                         .arg(me, fileOwner));
        QCOMPARE(RemovalFailure(folder, QStringLiteral("p.bmp"), EROFS),
                 QString::fromLocal8Bit(std::strerror(EROFS)));
    }

    void aFailedLaterJobPrintsOnlyItsOwnCopiesAgain() {
        auto system = std::make_shared<TFakePrintSystem>();
        TFakePrinter printer = PhotoPrinter(QStringLiteral("Lab"));
        printer.MaxCopies = 9999;
        printer.FailJob = 2; // the second job of the picture fails
        system->AddPrinter(printer);
        const QString format = QStringLiteral("10x15");
        QCOMPARE(CreateFormatFiles(Path.Formats, format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, format, QStringLiteral("Lab"), true);
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("1234"), QStringLiteral("p.bmp"), Qt::red,
                                format, 12000));

        QStringList log;
        TPrintEngine engine(system);
        connect(&engine, &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        engine.OpenJournal(TPrintJournal::FileIn(Path.Data));
        engine.StartWorker(2);
        engine.Start();
        QTRY_VERIFY_WITH_TIMEOUT(!engine.SpoolActive, 30000); // the print error stops the spooler
        QVERIFY(log.contains(QStringLiteral("Ошибка отправки в печать: 1234/p.bmp")));

        // The first job printed; the picture comes back for the second job's copies.
        engine.Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            log.contains(QStringLiteral("Файл будет напечатан снова (копий 2001): 1234/p.bmp")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(system->Jobs().size() == 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + QStringLiteral("1234")), 30000);
        engine.Stop();
        engine.WaitForWorkerEnd();

        QList<int> printed;
        for (const TFakeJob& job : system->Jobs()) {
            if (job.Finished)
                printed << job.Ticket.Copies;
        }
        QCOMPARE(printed, (QList<int>{9999, 2001}));
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        QStringList states;
        for (const TJournalEntry& entry : journal.Entries())
            states.prepend(entry.State);
        QCOMPARE(states, (QStringList{QStringLiteral("completed"), QStringLiteral("aborted"),
                                      QStringLiteral("sent")}));
    }

    // An error no step handles ends the pass. It is logged once for as long as it keeps coming, another
    // reason is logged too, the same one again after a pass that went well; a stop does not wait for a
    // pass that never ends well.
    void anErrorNoStepHandlesIsLoggedOncePerReason() {
        auto system = std::make_shared<TFakePrintSystem>();
        system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        QStringList log;
        TPrintEngine engine(system);
        connect(&engine, &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        engine.SetPrintersWatched(true); // the printers are looked at on every pass, also once stopped
        engine.StartWorker(2);
        engine.Start();
        // Waits until the system was asked that many times more: as many passes went by.
        const auto waitPasses = [&](int count) {
            const int asked = system->SnapshotCount();
            QTRY_VERIFY_WITH_TIMEOUT(system->SnapshotCount() >= asked + count, 30000);
        };
        const QString nonsense =
            QStringLiteral("Ошибка в работе очереди печати: the scheduler answered nonsense");
        const QString other = QStringLiteral("Ошибка в работе очереди печати: another fault");

        system->SetSnapshotFailure(QStringLiteral("the scheduler answered nonsense"));
        waitPasses(3);
        QCOMPARE(log.count(nonsense), 1);
        system->SetSnapshotFailure(QStringLiteral("another fault"));
        waitPasses(3);
        QCOMPARE(log.count(other), 1);

        engine.Stop();
        QVERIFY(!engine.SpoolActive);

        system->SetSnapshotFailure({});
        waitPasses(2);
        system->SetSnapshotFailure(QStringLiteral("the scheduler answered nonsense"));
        waitPasses(3);
        QCOMPARE(log.count(nonsense), 2);
        QCOMPARE(log.count(other), 1);
        engine.WaitForWorkerEnd();
    }
};

QTEST_GUILESS_MAIN(TestFakeEngine)
#include "test_fakeengine.moc"
