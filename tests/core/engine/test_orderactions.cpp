// The operator's actions on one order, on the engine with the fake print system: an express order
// prints before the order begun, a held order stays unprinted (also after a restart) until it is let
// go, an order moved to Errors/ takes a note of why beside each picture, a deleted order leaves a
// "deleted" row per picture in the journal; and the marks file keeps its orders across restarts.
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/EngineOperator.h"
#include "core/engine/EngineSettings.h"
#include "core/engine/ErrorsFolder.h"
#include "core/engine/OrderMarks.h"
#include "core/engine/PrintEngine.h"
#include "core/files/FileSizeLimit.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <QtTest>

namespace {
const QString kFormat = QStringLiteral("10x15");

// The orders of the jobs sent so far, in their order.
QStringList JobOrders(const TFakePrintSystem& system) {
    QStringList orders;
    for (const TFakeJob& job : system.Jobs())
        orders << job.Ticket.Title.section(QLatin1Char('/'), 0, 0);
    return orders;
}
} // namespace

// Test mode's operator: at the first page shown, deletes that page's order and makes "x" express; the
// worker waits in here, so the action lands while a picture is in hand.
class TActingOperator final : public IEngineOperator {
public:
    explicit TActingOperator(TPrintEngine*& engine) : m_engine(engine) {}
    void ShowTestPage(const QString& orderName, const QString& fileName, const QImage&) override {
        Shown << orderName + QLatin1Char('/') + fileName;
        if (Shown.size() == 1) {
            m_engine->ActOnOrder(orderName, TPrintEngine::TOrderAction::Delete);
            m_engine->ActOnOrder(QStringLiteral("x"), TPrintEngine::TOrderAction::Express);
        }
    }
    QStringList Shown;

private:
    TPrintEngine*& m_engine;
};

class TestOrderActions : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;

    std::unique_ptr<TPrintEngine> engine() {
        auto engine = std::make_unique<TPrintEngine>(m_system);
        engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        return engine;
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
    }

    void marksAreKeptAndOrderTheQueue() {
        const QString file = m_dir->Root() + QStringLiteral("/marks.txt");
        {
            TOrderMarks marks(file);
            marks.SetExpress(QStringLiteral("c"));
            marks.SetExpress(QStringLiteral("b"));
            marks.SetHeld(QStringLiteral("d"), true);
            marks.SetHeld(QStringLiteral("Заказ 7"), true);
            marks.SetExpress(QStringLiteral("Заказ 7")); // express lets a held order go
        }
        TOrderMarks again(file);
        QCOMPARE(again.ExpressOrders(),
                 (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("Заказ 7")}));
        QVERIFY(again.Held(QStringLiteral("d")));
        QVERIFY(!again.Held(QStringLiteral("Заказ 7")));
        QCOMPARE(again.Ordered(
                     {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}),
                 (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"),
                              QStringLiteral("d")}));
        again.Keep({QStringLiteral("b"), QStringLiteral("d")}); // the others left ToPrint
        TOrderMarks kept(file);
        QCOMPARE(kept.ExpressOrders(), QStringList{QStringLiteral("b")});
        QVERIFY(kept.Held(QStringLiteral("d")));
    }

    // A marks file grown above a megabyte is not read, and a change of the marks is refused rather than
    // written over it.
    void aHugeMarksFileIsNeitherReadNorWrittenOver() {
        const QString file = m_dir->Root() + QStringLiteral("/marks.txt");
        QFile huge(file);
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.write("express\tb\n") > 0);
        QVERIFY(huge.resize(kMaxStoreFileBytes + 1));
        huge.close();
        TOrderMarks marks(file);
        QVERIFY(marks.Empty());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, marks.SetExpress(QStringLiteral("c")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, marks.SetHeld(QStringLiteral("d"), true));
        QCOMPARE(QFileInfo(file).size(), kMaxStoreFileBytes + 1);
        QVERIFY(huge.open(QIODevice::ReadOnly));
        QCOMPARE(huge.read(10), QByteArray("express\tb\n"));
    }

    // "b" is made express: it goes first, before "a" (first by name). "c" is held: it stays unprinted,
    // also after a restart, until it is let go.
    void expressGoesFirstAndHeldWaitsAcrossRestarts() {
        for (const QString& order : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            for (const QString& picture : {QStringLiteral("1.bmp"), QStringLiteral("2.bmp")})
                QVERIFY(AddOrderPicture(Path.ToPrint, order, picture, Qt::red, kFormat));
        {
            auto first = engine();
            // No worker yet: the actions are carried out at once.
            first->ActOnOrder(QStringLiteral("c"), TPrintEngine::TOrderAction::Hold);
            first->ActOnOrder(QStringLiteral("b"), TPrintEngine::TOrderAction::Express);
            first->StartWorker(2);
            first->Start();
            QTRY_VERIFY_WITH_TIMEOUT(m_system->Jobs().size() == 4 || !first->SpoolActive, 30000);
            QTest::qWait(1500); // a held order is not printed however long the worker runs
            first->Stop();
            first->WaitForWorkerEnd();
        }
        QCOMPARE(JobOrders(*m_system), (QStringList{QStringLiteral("b"), QStringLiteral("b"),
                                                    QStringLiteral("a"), QStringLiteral("a")}));
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("c/1.bmp")));

        auto second = engine(); // a restart: "c" is still held
        second->StartWorker(2);
        second->Start();
        QTest::qWait(1500);
        QCOMPARE(m_system->Jobs().size(), 4);
        second->ActOnOrder(QStringLiteral("c"), TPrintEngine::TOrderAction::Release);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(Path.ToPrint + QStringLiteral("c")), 30000);
        QCOMPARE(JobOrders(*m_system).count(QStringLiteral("c")), 2);
        second->Stop();
        second->WaitForWorkerEnd();
    }

    // While the spooler runs: the picture in hand is finished first; the rest of its order is deleted
    // and the express order goes next.
    void actionsWhileRunningWaitForThePictureInHand() {
        for (const QString& picture :
             {QStringLiteral("1.bmp"), QStringLiteral("2.bmp"), QStringLiteral("3.bmp")})
            QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("a"), picture, Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("m"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("x"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        TPrintEngine* running = nullptr;
        TActingOperator op(running);
        auto e = engine();
        running = e.get();
        TEngineSettings settings;
        settings.TestPrint = true;
        e->SetSettings(settings);
        e->SetOperator(&op);
        QStringList log;
        connect(e.get(), &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        e->StartWorker(2);
        e->Start();
        QTRY_VERIFY_WITH_TIMEOUT(op.Shown.size() == 3 || !e->SpoolActive, 30000);
        e->Stop();
        e->WaitForWorkerEnd();
        QCOMPARE(op.Shown, (QStringList{QStringLiteral("a/1.bmp"), QStringLiteral("x/1.bmp"),
                                        QStringLiteral("m/1.bmp")}));
        QVERIFY2(log.contains(QStringLiteral("Заказ a удалён оператором (снимков: 2)")),
                 qPrintable(log.join(u'\n')));
        QVERIFY(!QFileInfo::exists(Path.ToPrint + QStringLiteral("a")));
    }

    // What is in Errors/ is listed with its note; a picture goes back into its order (never replacing
    // one of that name waiting there) or is deleted with its settings file and note.
    void theErrorsFolderListsReturnsAndDeletes() {
        for (const QString& name :
             {QStringLiteral("1.bmp"), QStringLiteral("2.bmp"), QStringLiteral("3.bmp")})
            QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("e"), name, Qt::red, kFormat));
        auto e = engine();
        e->ActOnOrder(QStringLiteral("e"), TPrintEngine::TOrderAction::ToErrors,
                      QStringLiteral("бумага кончилась"));
        QList<TErrorPicture> listed = ErrorsFolder::List();
        QCOMPARE(listed.size(), 3);
        for (const TErrorPicture& picture : listed) {
            QCOMPARE(picture.Order, QStringLiteral("e"));
            QCOMPARE(picture.Reason, QStringLiteral("бумага кончилась"));
            QVERIFY(picture.Moved.isValid());
        }
        ErrorsFolder::Return(QStringLiteral("e"), QStringLiteral("1.bmp"));
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("e/1.bmp")));
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("e/1.bmp.ini")));
        QVERIFY(!QFileInfo::exists(ErrorsFolder::Path() + QStringLiteral("e/1.bmp.reason.txt")));
        // A picture of the same name waits in the order: nothing is replaced.
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("e"), QStringLiteral("2.bmp"), Qt::blue, kFormat));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ErrorsFolder::Return(QStringLiteral("e"), QStringLiteral("2.bmp")));
        QVERIFY(QFileInfo::exists(ErrorsFolder::Path() + QStringLiteral("e/2.bmp")));
        ErrorsFolder::Delete(QStringLiteral("e"), QStringLiteral("2.bmp"));
        ErrorsFolder::Delete(QStringLiteral("e"), QStringLiteral("3.bmp"));
        QVERIFY(ErrorsFolder::List().isEmpty());
        QVERIFY(!QFileInfo::exists(ErrorsFolder::Path() + QStringLiteral("e"))); // empty: gone
        // Only plain names of pictures in Errors/ are acted on.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ErrorsFolder::Delete(QStringLiteral(".."), QStringLiteral("ToPrint")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 ErrorsFolder::Return(QStringLiteral("e/../x"), QStringLiteral("1.bmp")));
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("e/1.bmp")));
    }

    void toErrorsAndDeleteLeaveTheirTraces() {
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("bad"), QStringLiteral("1.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("bad"), QStringLiteral("2.bmp"), Qt::red, kFormat));
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("gone"), QStringLiteral("1.bmp"), Qt::red,
                                kFormat, 3));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("gone"), QStringLiteral("2.bmp"), Qt::red, kFormat));
        QStringList log;
        auto e = engine();
        connect(e.get(), &TPrintEngine::logLine, this, [&](const QString& line) { log << line; });
        e->ActOnOrder(QStringLiteral("bad"), TPrintEngine::TOrderAction::ToErrors,
                      QStringLiteral("формат не найден"));
        e->ActOnOrder(QStringLiteral("gone"), TPrintEngine::TOrderAction::Delete);
        e->ActOnOrder(QStringLiteral("../escape"), TPrintEngine::TOrderAction::Delete); // not an order name
        // Neither ToPrint itself nor the working folder above it is an order: their pictures stay.
        QVERIFY(AddOrderPicture(Path.Self, QStringLiteral("."), QStringLiteral("w.bmp"), Qt::red, kFormat));
        QVERIFY(
            AddOrderPicture(Path.ToPrint, QStringLiteral("."), QStringLiteral("t.bmp"), Qt::red, kFormat));
        e->ActOnOrder(QStringLiteral(".."), TPrintEngine::TOrderAction::Delete);
        e->ActOnOrder(QStringLiteral("."), TPrintEngine::TOrderAction::Delete);
        QVERIFY(QFileInfo::exists(Path.Self + QStringLiteral("w.bmp")));
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("t.bmp")));

        QVERIFY(!QFileInfo::exists(Path.ToPrint + QStringLiteral("bad")));
        for (const QString& name :
             {QStringLiteral("1.bmp"), QStringLiteral("1.bmp.ini"), QStringLiteral("2.bmp")})
            QVERIFY2(QFileInfo::exists(Path.Self + QStringLiteral("Errors/bad/") + name), qPrintable(name));
        QFile note(Path.Self + QStringLiteral("Errors/bad/1.bmp.reason.txt"));
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(note.readAll()).trimmed(), QStringLiteral("формат не найден"));
        QVERIFY(log.contains(QStringLiteral("Заказ bad убран в ошибки: Errors/bad (снимков: 2)")));

        QVERIFY(!QFileInfo::exists(Path.ToPrint + QStringLiteral("gone")));
        QVERIFY(log.contains(QStringLiteral("Заказ gone удалён оператором (снимков: 2)")));
        TPrintJournal journal(TPrintJournal::FileIn(Path.Data));
        QStringList rows;
        for (const TJournalEntry& entry : journal.Entries())
            rows.prepend(entry.Picture.Order + QLatin1Char('/') + entry.Picture.Picture + QLatin1Char(' ') +
                         entry.State + QLatin1Char(' ') + QString::number(entry.Copies));
        QCOMPARE(rows, (QStringList{QStringLiteral("gone/1.bmp deleted 3"),
                                    QStringLiteral("gone/2.bmp deleted 1")}));
        QVERIFY(m_system->Jobs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOrderActions)
#include "test_orderactions.moc"
