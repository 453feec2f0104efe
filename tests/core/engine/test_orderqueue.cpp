// The order queue with thousands of pictures waiting: every pass chooses what the first one chose while
// it looks only at what changed; an order folder is listed again only when it changed; an empty folder
// made by someone else waits a minute; an edit in place is seen; what lands in ToPrint wakes the worker.
#include "OrderFiles.h"
#include "PrintingTestSupport.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

namespace {
// `count` pictures named p00000.bmp … in the order, each with a settings file of that text (none when
// null), all written long ago.
void AddPictures(const QString& order, int count, const QByteArray& settings, int first = 0) {
    const QString dir = Path.ToPrint + order;
    QVERIFY(QDir().mkpath(dir));
    for (int i = first; i < first + count; ++i) {
        const QString picture = dir + QStringLiteral("/p%1.bmp").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BM");
        file.close();
        QVERIFY(AgeFile(picture));
        if (!settings.isNull()) {
            QFile ini(picture + QStringLiteral(".ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write(settings);
            ini.close();
            QVERIFY(AgeFile(ini.fileName()));
        }
    }
    QVERIFY(AgeFile(dir));
}

QString Chosen(const std::optional<TPictureInHand>& picture) {
    return picture ? picture->Job() : QString();
}
} // namespace

class TestOrderQueue : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrintEngine> m_engine;

    qint64 m_now = 1'000'000; // the queue's clock
    std::optional<TPictureInHand> pass() {
        m_engine->Queue().FindOrder();
        return m_engine->Queue().ChooseNextPicture();
    }
    // A pass that sees the files as they are, and the quiet second after it: what it saw unchanged is
    // complete on the next pass.
    void look() {
        pass();
        m_now += TStabilityTracker::kQuietMs;
    }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        // "10x15" has no printer ticked (its pictures can be chosen); "Waits" one that is not installed.
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("10x15"), 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        QCOMPARE(CreateFormatFiles(Path.Formats, QStringLiteral("Waits"), 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, QStringLiteral("Waits"), QStringLiteral("Ghost"), true);
        m_system = std::make_shared<TFakePrintSystem>();
        m_system->AddPrinter(PhotoPrinter(QStringLiteral("Lab")));
        m_engine = std::make_unique<TPrintEngine>(m_system);
        m_engine->Queue().SetClock([this] { return m_now; });
        m_engine->Start();
    }
    void cleanup() {
        m_engine.reset();
        m_dir.reset();
    }

    void everyPassChoosesWhatTheFirstChose_data() {
        QTest::addColumn<std::function<void()>>("queue");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("waitingForPrinter");
        QTest::addColumn<bool>("settling");
        QTest::addColumn<QString>("arriving"); // a file that grows after the first look
        const QByteArray printable = "[Main]\r\nFormat=10x15\r\nCopies=1\r\n";
        QTest::newRow("the last of 10,000") << std::function<void()>([=] {
            AddPictures(QStringLiteral("big"), 9999, QByteArray());
            AddPictures(QStringLiteral("big"), 1, printable, 9999);
        }) << QStringLiteral("big/p09999.bmp")
                                            << false << false << QString();
        QTest::newRow("unprintable") << std::function<void()>([] {
            AddPictures(QStringLiteral("big"), 10000, QByteArray());
            AddPictures(QStringLiteral("big"), 1, "[Main]\r\nFormat=10x15\r\nCopies=0\r\n", 10000);
        }) << QString() << false << false
                                     << QString();
        QTest::newRow("waiting for a printer") << std::function<void()>([] {
            AddPictures(QStringLiteral("big"), 10000, "[Main]\r\nFormat=Waits\r\nCopies=1\r\n");
        }) << QString() << true << false << QString();
        QTest::newRow("waiting, and another order") << std::function<void()>([=] {
            AddPictures(QStringLiteral("a"), 5000, "[Main]\r\nFormat=Waits\r\nCopies=1\r\n");
            AddPictures(QStringLiteral("b"), 5000, QByteArray());
            AddPictures(QStringLiteral("b"), 1, printable, 5000);
        }) << QStringLiteral("b/p05000.bmp") << true << false
                                                    << QString();
        QTest::newRow("an order still arriving") << std::function<void()>([=] {
            AddPictures(QStringLiteral("a"), 1, printable);
            QFile fresh(Path.ToPrint + QStringLiteral("a/new.bmp"));
            QVERIFY(fresh.open(QIODevice::WriteOnly));
            fresh.write("BM");
            fresh.close();
            AddPictures(QStringLiteral("b"), 10000, QByteArray());
            AddPictures(QStringLiteral("b"), 1, printable, 10000);
        }) << QStringLiteral("b/p10000.bmp") << false
                                                 << true << QStringLiteral("a/new.bmp");
    }

    void everyPassChoosesWhatTheFirstChose() {
        QFETCH(std::function<void()>, queue);
        QFETCH(QString, chosen);
        QFETCH(bool, waitingForPrinter);
        QFETCH(bool, settling);
        QFETCH(QString, arriving);
        queue();
        look();
        if (!arriving.isEmpty()) {
            QFile file(Path.ToPrint + arriving);
            QVERIFY(file.open(QIODevice::Append));
            QCOMPARE(file.write("x"), 1);
        }
        QCOMPARE(Chosen(pass()), chosen);
        QCOMPARE(m_engine->Queue().WaitingForPrinter(), waitingForPrinter);
        QCOMPARE(m_engine->Queue().PictureSettling(), settling);
        // The order chosen is in hand now: later passes go on with it, from what they learnt.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(Chosen(pass()), chosen);
    }

    void aFolderIsListedAgainOnlyWhenItChanged() {
        // A listing holds once the folder was seen unchanged for a second before it was taken (a second
        // change within one tick of the file system's clock would look alike).
        AddPictures(QStringLiteral("o"), 3, QByteArray());
        look();
        QCOMPARE(Chosen(pass()), QString());
        const int listings = m_engine->Queue().Listings();
        QCOMPARE(Chosen(pass()), QString());
        m_now += TOrderQueue::kRecheckMs;
        QCOMPARE(Chosen(pass()), QString());
        QCOMPARE(m_engine->Queue().Listings(), listings);

        // Changed: listed at once, and once more a second later.
        AddPictures(QStringLiteral("o"), 1, "[Main]\r\nFormat=10x15\r\nCopies=1\r\n", 3);
        look();
        QCOMPARE(m_engine->Queue().Listings(), listings + 1);
        QCOMPARE(Chosen(pass()), QStringLiteral("o/p00003.bmp"));
        QCOMPARE(m_engine->Queue().Listings(), listings + 2);
        QCOMPARE(Chosen(pass()), QStringLiteral("o/p00003.bmp"));
        QCOMPARE(m_engine->Queue().Listings(), listings + 2);
    }

    // An order that stays as it was is shown from what was learnt of it, and still follows its
    // format's reason to wait.
    void theViewOfAnUnchangedOrderFollowsItsFormat() {
        AddPictures(QStringLiteral("a"), 3, "[Main]\r\nFormat=Waits\r\nCopies=1\r\n");
        AddPictures(QStringLiteral("b"), 1, "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        look();
        QSignalSpy views(&m_engine->Queue(), &TOrderQueue::queueViewChanged);
        const auto waiting = [&views] {
            const QList<TOrderView> view = views.last().at(0).value<QList<TOrderView>>();
            QStringList reasons;
            for (const TPictureView& picture : view.first().Pictures)
                reasons << picture.Waiting;
            return reasons;
        };
        QCOMPARE(Chosen(pass()), QStringLiteral("b/p00000.bmp"));
        m_engine->Queue().PublishQueueView();
        QCOMPARE(views.count(), 1);
        QCOMPARE(waiting(), QStringList(3, QueueWaiting::NoPrinter()));

        QTest::qWait(1100); // the view is made at most once a second
        QCOMPARE(Chosen(pass()), QStringLiteral("b/p00000.bmp"));
        m_engine->Queue().PublishQueueView();
        QCOMPARE(views.count(), 1); // nothing changed

        WritePrinterActive(Path.Formats, QStringLiteral("Waits"), QStringLiteral("Lab"), true);
        QTest::qWait(1100);
        QCOMPARE(Chosen(pass()), QStringLiteral("b/p00000.bmp"));
        m_engine->Queue().PublishQueueView();
        QCOMPARE(views.count(), 2);
        QCOMPARE(waiting(), QStringList(3, QString()));
    }

    // A picture that cannot print is told once, whether the choice or the operator's view of the queue
    // read its settings first.
    void anUnprintablePictureIsToldOnceWhoeverReadItFirst_data() {
        QTest::addColumn<bool>("viewFirst");
        QTest::newRow("the choice first") << false;
        QTest::newRow("the view first") << true;
    }
    void anUnprintablePictureIsToldOnceWhoeverReadItFirst() {
        QFETCH(bool, viewFirst);
        QStringList log;
        connect(m_engine.get(), &TPrintEngine::logLine, this, [&log](const QString& line) { log << line; });
        AddPictures(QStringLiteral("o"), 1, QByteArray());
        AddPictures(QStringLiteral("o"), 1, "[Main]\r\nFormat=10x15\r\nCopies=0\r\n", 1);
        if (viewFirst) {
            m_engine->Queue().FindOrder();
            m_engine->Queue().PublishQueueView();
        }
        look();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Chosen(pass()), QString());
        QCOMPARE(log,
                 (QStringList{QStringLiteral("Нет файла параметров печати: o/p00000.bmp.ini - файл пропущен"),
                              QStringLiteral("Не указано количество копий: o/p00001.bmp - файл пропущен")}));
    }

    // Order-taking software may make the folder a while before its first picture.
    void anEmptyFolderOfSomeoneElseGoesAfterAQuietMinute() {
        QVERIFY(QDir().mkpath(Path.ToPrint + QStringLiteral("empty")));
        pass();
        m_now += 30'000;
        pass();
        QVERIFY(QFileInfo::exists(Path.ToPrint + QStringLiteral("empty")));
        m_now += 30'000;
        pass();
        QVERIFY(!QFileInfo::exists(Path.ToPrint + QStringLiteral("empty")));
    }

    // A settings file rewritten in place leaves its folder as it was; the picture is looked at again.
    void aSettingsFileEditedInPlaceIsSeen() {
        AddPictures(QStringLiteral("o"), 1, "[Main]\r\nFormat=10x15\r\nCopies=0\r\n");
        look();
        QCOMPARE(Chosen(pass()), QString());
        QCOMPARE(Chosen(pass()), QString());
        QFile ini(Path.ToPrint + QStringLiteral("o/p00000.bmp.ini"));
        QVERIFY(ini.open(QIODevice::ReadWrite)); // the same file, written over
        ini.write("[Main]\r\nFormat=10x15\r\nCopies=2\r\n");
        ini.close();
        m_now += TOrderQueue::kRecheckMs;
        look();
        const std::optional<TPictureInHand> picture = pass();
        QCOMPARE(Chosen(picture), QStringLiteral("o/p00000.bmp"));
    }

    // A picture of the order in hand that is still being written holds the other orders back for at most
    // the wait for a writer (a minute); one that never settles then lets them go.
    void aPictureBeingWrittenHoldsTheOrderInHandAtMostAMinute() {
        const QByteArray printable = "[Main]\r\nFormat=10x15\r\nCopies=1\r\n";
        AddPictures(QStringLiteral("a"), 1, printable);
        AddPictures(QStringLiteral("b"), 1, printable);
        look();
        QCOMPARE(Chosen(pass()), QStringLiteral("a/p00000.bmp"));
        // Printed and gone; the next picture of "a" grows on every pass.
        const QString dir = Path.ToPrint + QStringLiteral("a/");
        QVERIFY(QFile::remove(dir + QStringLiteral("p00000.bmp")));
        QVERIFY(QFile::remove(dir + QStringLiteral("p00000.bmp.ini")));
        QFile growing(dir + QStringLiteral("p00001.bmp"));
        QVERIFY(growing.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QFile settings(dir + QStringLiteral("p00001.bmp.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(printable);
        settings.close();
        const qint64 started = m_now;
        while (m_now - started < kStillWritingSeconds * 1000) {
            QCOMPARE(growing.write("x"), 1);
            QCOMPARE(Chosen(pass()), QString());
            QVERIFY(m_engine->Queue().PictureSettling());
            m_now += 15'000;
        }
        // The minute is over: the other orders are looked at again, and go.
        QCOMPARE(growing.write("x"), 1);
        look();
        QCOMPARE(growing.write("x"), 1);
        QCOMPARE(Chosen(pass()), QStringLiteral("b/p00000.bmp"));
    }

    // With passes a minute apart, a picture dropped into ToPrint still goes out at once.
    void whatLandsInToPrintWakesTheWorker() {
        WritePrinterActive(Path.Formats, QStringLiteral("10x15"), QStringLiteral("Lab"), true);
        m_engine->Queue().SetClock(SteadyMs);
        m_engine->SetIdlePause(60000);
        m_engine->StartWorker(2);
        QTRY_VERIFY(m_engine->WorkerPassDone);
        QVERIFY(AddOrderPicture(Path.ToPrint, QStringLiteral("1"), QStringLiteral("a.bmp"), Qt::red,
                                QStringLiteral("10x15")));
        QTRY_COMPARE_WITH_TIMEOUT(m_system->Jobs().size(), 1, 20000);
        m_engine->WaitForWorkerEnd();
    }
};

QTEST_GUILESS_MAIN(TestOrderQueue)
#include "test_orderqueue.moc"
