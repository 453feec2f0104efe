// The spooler on the real window: start and stop, the worker's passes over ToPrint, choosing,
// completing and clearing.
#include "WindowFixture.h"
#include "core/engine/PrintWorker.h"
#include "core/engine/ThreadPriority.h"
#include "gui/main/ErrorsPage.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <thread>

class TestEngineControl : public QObject {
    Q_OBJECT

private:
    // A picture with its settings file, written long enough ago to count as complete.
    void addPicture(const QString& order, const QString& name, const QByteArray& settings) {
        m_fx->writeFile(QStringLiteral("ToPrint/%1/%2").arg(order, name), "BM");
        m_fx->age(QStringLiteral("ToPrint/%1/%2").arg(order, name));
        if (!settings.isNull()) {
            m_fx->writeFile(QStringLiteral("ToPrint/%1/%2.ini").arg(order, name), settings);
            m_fx->age(QStringLiteral("ToPrint/%1/%2.ini").arg(order, name));
        }
        m_fx->age(QStringLiteral("ToPrint/") + order); // the order arrived whole long ago
    }
    // Waits for the end of a pass that found nothing to wait for (its status word "ГОТОВ").
    void waitForReadyPass() {
        QSignalSpy words(m_w->Engine.get(), &TPrintEngine::statusWord);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(words.cbegin(), words.cend(),
                                             [](const QList<QVariant>& word) {
                                                 return word.at(0).toString() == QStringLiteral("ГОТОВ");
                                             }),
                                 10000);
    }
    bool exists(const QString& name) const { return QFileInfo::exists(m_fx->path(name)); }
    int logCount(const QString& text) const { return int(m_fx->logTexts().count(text)); }

private Q_SLOTS:
    void init() {
        m_fx = std::make_unique<WindowFixture>();
        m_fx->writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
        m_w = m_fx->start();
        QTRY_VERIFY(m_w->WorkerRunning());
    }
    void cleanup() { m_fx.reset(); }

    void startOnAnEmptyQueueShowsRunning() {
        QCOMPARE(m_w->lbStatus->text(), QStringLiteral("ОСТАНОВЛЕН"));
        QSignalSpy words(m_w->Engine.get(), &TPrintEngine::statusWord);
        m_w->btSpoolStartStopClick();
        QCOMPARE(m_w->lbStatus->text(), QStringLiteral("РАБОТАЕТ"));
        QCOMPARE(m_w->windowTitle(), QStringLiteral("РАБОТАЕТ - ") + m_w->MainCaption);
        QTRY_VERIFY_WITH_TIMEOUT(words.count() >= 1, 10000); // a pass ended: the state stays
        QCOMPARE(m_w->lbStatus->text(), QStringLiteral("РАБОТАЕТ"));
        QVERIFY(m_w->lbOrders->count() == 0);
    }

    // The "Ошибки" page lists a picture moved to Errors/ with its reason; "Вернуть в очередь" puts it back.
    void theErrorsPageListsAndReturns() {
        addPicture(QStringLiteral("err"), QStringLiteral("1.bmp"), "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        m_w->Engine->ActOnOrder(QStringLiteral("err"), TPrintEngine::TOrderAction::ToErrors,
                                QStringLiteral("причина"));
        // The worker moves it between two passes; the log tells when all of it is done.
        QTRY_VERIFY_WITH_TIMEOUT(
            logCount(QStringLiteral("Заказ err убран в ошибки: Errors/err (снимков: 1)")) == 1, 10000);
        m_w->pcMain->setCurrentWidget(m_w->tsErrors);
        QTRY_COMPARE(m_w->tsErrors->tvErrors->topLevelItemCount(), 1);
        QTreeWidgetItem* order = m_w->tsErrors->tvErrors->topLevelItem(0);
        QCOMPARE(order->text(0), QStringLiteral("err"));
        QCOMPARE(order->child(0)->text(0), QStringLiteral("1.bmp"));
        QCOMPARE(order->child(0)->text(1), QStringLiteral("причина"));
        order->setSelected(true);
        m_w->tsErrors->btErrorsReturn->click();
        QVERIFY(exists(QStringLiteral("ToPrint/err/1.bmp")));
        QCOMPARE(m_w->tsErrors->tvErrors->topLevelItemCount(), 0);
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Возвращён в очередь из папки ошибок: err/1.bmp")));
    }

    // The order buttons under the queue tree act on the selected order: held, it says so; deleted
    // (after a question naming it), it is gone.
    void orderButtonsActOnTheSelectedOrder() {
        for (const char* order : {"o-1", "o-2"})
            addPicture(QString::fromLatin1(order), QStringLiteral("1.bmp"),
                       "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        m_w->pcMain->setCurrentIndex(0);
        const auto row = [this](const QString& name) -> QTreeWidgetItem* {
            const auto found = m_w->tvQueue->findItems(name, Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.first();
        };
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("o-1")) && row(QStringLiteral("o-2")), 10000);
        m_w->tvQueue->setCurrentItem(row(QStringLiteral("o-1")));
        m_w->findChild<QPushButton*>(QStringLiteral("btOrderHold"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(row(QStringLiteral("o-1"))->text(3), QStringLiteral("отложен"), 10000);

        m_w->tvQueue->setCurrentItem(row(QStringLiteral("o-2")));
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->findChild<QPushButton*>(QStringLiteral("btOrderDelete"))->click();
        QCOMPARE(m_fx->shownTexts().last(),
                 QStringLiteral("Удалить заказ «o-2» (снимков: 1)? Снимки будут удалены без печати."));
        QTRY_VERIFY_WITH_TIMEOUT(!exists(QStringLiteral("ToPrint/o-2")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!row(QStringLiteral("o-2")), 10000);
        QVERIFY(exists(QStringLiteral("ToPrint/o-1/1.bmp")));
    }

    // Each picture's row in the queue tree shows its type, in the column "Тип" second across.
    void theQueueTreeShowsEachPicturesType() {
        for (const char* name : {"1.JPG", "2.jpeg", "3.png", "4.TIF", "5.tiff", "6.bmp"})
            addPicture(QStringLiteral("types"), QString::fromLatin1(name),
                       "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        m_w->pcMain->setCurrentIndex(0);
        const auto order = [this]() -> QTreeWidgetItem* {
            const auto found = m_w->tvQueue->findItems(QStringLiteral("types"), Qt::MatchExactly);
            return found.isEmpty() ? nullptr : found.first();
        };
        QTRY_VERIFY_WITH_TIMEOUT(order() && order()->childCount() == 6, 10000);
        QCOMPARE(m_w->tvQueue->headerItem()->text(4), QStringLiteral("Тип"));
        QCOMPARE(m_w->tvQueue->header()->visualIndex(4), 1);
        QStringList types;
        for (int i = 0; i < order()->childCount(); ++i)
            types << order()->child(i)->text(0) + QLatin1Char(' ') + order()->child(i)->text(4);
        QCOMPARE(types, (QStringList{QStringLiteral("1.JPG JPEG"), QStringLiteral("2.jpeg JPEG"),
                                     QStringLiteral("3.png PNG"), QStringLiteral("4.TIF TIFF"),
                                     QStringLiteral("5.tiff TIFF"), QStringLiteral("6.bmp BMP")}));
        // Quiet a second after the queue first saw them: until then they show as being written.
        QTRY_COMPARE(order()->child(0)->text(3), QStringLiteral("формат не найден"));
    }

    void whileStoppedOrdersAreListedButNothingIsChosen() {
        addPicture(QStringLiteral("B-order"), QStringLiteral("1.bmp"),
                   "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        QDir().mkpath(m_fx->path(QStringLiteral("ToPrint/a-order")));
        m_fx->writeFile(QStringLiteral("ToPrint/a-order/note.txt"), "x");
        QTRY_COMPARE(ListItems(m_w->lbOrders),
                     (QStringList{QStringLiteral("a-order"), QStringLiteral("B-order")}));
        QTest::qWait(1200);
        QVERIFY(m_w->lbFiles->count() == 0);
        QVERIFY(exists(QStringLiteral("ToPrint/B-order/1.bmp")));
    }

    // Order-taking software may make the folder before its first picture: an empty folder of someone else
    // goes once the queue saw it empty for a minute of its own clock (moved on here), whatever its time.
    void emptyOrderFolderIsRemoved() {
        const auto ahead = std::make_shared<std::atomic<qint64>>(0);
        m_w->Engine->Queue().SetClock([ahead] { return SteadyMs() + ahead->load(); });
        QDir().mkpath(m_fx->path(QStringLiteral("ToPrint/empty")));
        m_fx->age(QStringLiteral("ToPrint/empty"), 3600); // its time says nothing
        m_w->btSpoolStartStopClick();
        QTRY_VERIFY(ListItems(m_w->lbOrders).contains(QStringLiteral("empty")));
        QTest::qWait(1500); // passes go by
        QVERIFY(exists(QStringLiteral("ToPrint/empty")));
        // Half a minute on (files not looked at for a minute are forgotten: the clock moves in two steps).
        ahead->store(30'000);
        QTest::qWait(1500);
        QVERIFY(exists(QStringLiteral("ToPrint/empty")));
        ahead->store(61'000);
        QTRY_VERIFY_WITH_TIMEOUT(!exists(QStringLiteral("ToPrint/empty")), 10000);
        QTRY_VERIFY(!ListItems(m_w->lbOrders).contains(QStringLiteral("empty")));
        QVERIFY(exists(QStringLiteral("ToPrint")));
    }

    // An order that cannot go out is passed over; the worker reaches the next order. The printing
    // step is not connected yet: the picture must stay where it is, and the spooler stops.
    void ordersThatCannotGoOutAreSkippedAndNothingIsLost() {
        QDir().mkpath(m_fx->path(QStringLiteral("ToPrint/1-text-only")));
        m_fx->writeFile(QStringLiteral("ToPrint/1-text-only/readme.txt"), "x");
        addPicture(QStringLiteral("2-no-settings"), QStringLiteral("a.bmp"), QByteArray());
        addPicture(QStringLiteral("3-ok"), QStringLiteral("p.BMP"),
                   "[Main]\r\nFormat=10x15\r\nCopies=$2\r\n");
        m_w->btSpoolStartStopClick();
        QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("Ошибка отправки в печать: 3-ok/p.BMP")) == 1, 4000);
        QTRY_VERIFY(!m_w->Engine->SpoolActive);
        QCOMPARE(
            logCount(QStringLiteral("Нет файла параметров печати: 2-no-settings/a.bmp.ini - файл пропущен")),
            1);
        QVERIFY(exists(QStringLiteral("ToPrint/3-ok/p.BMP")));
        QVERIFY(exists(QStringLiteral("ToPrint/3-ok/p.BMP.ini")));
        QVERIFY(exists(QStringLiteral("ToPrint/2-no-settings/a.bmp")));
        QVERIFY(exists(QStringLiteral("ToPrint/1-text-only/readme.txt")));
        QCOMPARE(m_w->lbStatus->text(), QStringLiteral("ОСТАНОВЛЕН ИЗ-ЗА ОШИБКИ"));
    }

    void anUnprintablePictureIsLoggedOnceAndTheQueueKeepsRunning() {
        addPicture(QStringLiteral("o"), QStringLiteral("zero.bmp"), "[Main]\r\nFormat=10x15\r\nCopies=0\r\n");
        addPicture(QStringLiteral("o"), QStringLiteral("noformat.bmp"), "[Main]\r\nCopies=1\r\n");
        m_w->btSpoolStartStopClick();
        waitForReadyPass();
        QTest::qWait(2500); // a few passes
        QVERIFY(m_w->Engine->SpoolActive);
        QCOMPARE(logCount(QStringLiteral("Не указано количество копий: o/zero.bmp - файл пропущен")), 1);
        QCOMPARE(logCount(QStringLiteral("Не указан формат печати: o/noformat.bmp - файл пропущен")), 1);
        QCOMPARE(ListItems(m_w->lbFiles),
                 (QStringList{QStringLiteral("noformat.bmp"), QStringLiteral("zero.bmp")}));
    }

    void aPictureStillBeingWrittenWaits() {
        addPicture(QStringLiteral("o"), QStringLiteral("1.bmp"), "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        QFile writer(m_fx->path(QStringLiteral("ToPrint/o/1.bmp")));
        QVERIFY(writer.open(QIODevice::Append));
        m_w->btSpoolStartStopClick();
        waitForReadyPass();
        QTest::qWait(1500);
        QCOMPARE(logCount(QStringLiteral("Ошибка отправки в печать: o/1.bmp")), 0);
        writer.close();
        QTRY_COMPARE_WITH_TIMEOUT(logCount(QStringLiteral("Ошибка отправки в печать: o/1.bmp")), 1, 4000);
    }

    void pictureListFollowsTheFolder() {
        addPicture(QStringLiteral("o"), QStringLiteral("b.bmp"), "");
        addPicture(QStringLiteral("o"), QStringLiteral("A.bmp"), "");
        const QString dir = m_fx->path(QStringLiteral("ToPrint/o"));
        m_w->Engine->Queue().ListOrderFiles(dir);
        QCOMPARE(ListItems(m_w->lbFiles), (QStringList{QStringLiteral("A.bmp"), QStringLiteral("b.bmp")}));
        addPicture(QStringLiteral("o"), QStringLiteral("a0.bmp"), ""); // appended while the order is in hand
        QVERIFY(QFile::remove(dir + QStringLiteral("/A.bmp")));        // taken away by other means
        m_w->Engine->Queue().ListOrderFiles(dir);
        QCOMPARE(ListItems(m_w->lbFiles), (QStringList{QStringLiteral("b.bmp"), QStringLiteral("a0.bmp")}));
    }

    void stopWaitsForThePassInHand() {
        m_w->btSpoolStartStopClick();
        waitForReadyPass();
        QString captionDuringWait;
        QTimer::singleShot(5, m_w, [&] { captionDuringWait = m_w->windowTitle(); });
        m_w->btSpoolStartStopClick();
        // Only the worker's end of a pass lets the wait end while the worker runs.
        QVERIFY(m_w->Engine->WorkerPassDone);
        // While it waits the state is still "running"; the button tells of the stop under way.
        QCOMPARE(captionDuringWait, QStringLiteral("РАБОТАЕТ - ") + m_w->MainCaption);
        QCOMPARE(m_w->windowTitle(), QStringLiteral("ОСТАНОВЛЕН - ") + m_w->MainCaption);
        QCOMPARE(m_w->lbStatus->text(), QStringLiteral("ОСТАНОВЛЕН"));
        QCOMPARE(m_w->btSpoolStartStop->text(), QStringLiteral("СТАРТ"));
        const QStringList log = m_fx->logTexts();
        QVERIFY(log.indexOf(QStringLiteral("ОСТАНАВЛИВАЕТСЯ...")) <
                log.indexOf(QStringLiteral("ОСТАНОВЛЕН")));
    }

    // A stop asked for from inside a synchronised call of another thread ends at once, although that
    // thread cannot finish anything meanwhile.
    void stopFromInsideASynchronisedCallEndsAtOnce() {
        m_w->btSpoolStartStopClick();
        m_w->Engine->WorkerPassDone = false;
        bool stopped = false;
        std::thread caller([&] {
            m_w->Engine->Worker()->Synchronize([&] {
                m_w->Engine->WorkerPassDone = false;
                m_w->StopSpool();
                stopped = !m_w->Engine->SpoolActive && !m_w->Engine->WorkerPassDone;
            });
        });
        QTRY_VERIFY(stopped);
        caller.join();
        QVERIFY(m_w->Engine->StopRequested);
        QCOMPARE(m_w->btSpoolStartStop->text(), QStringLiteral("СТАРТ"));
    }

    void synchronisedCallsRaiseTheMainThreadsErrorInTheCaller() {
        bool raised = false;
        std::thread caller([&] {
            try {
                m_w->Engine->Worker()->Synchronize([] { throw std::runtime_error("main thread error"); });
            } catch (const std::runtime_error& e) {
                raised = std::string(e.what()) == "main thread error";
            }
        });
        QTRY_VERIFY(raised);
        caller.join();
    }

    // The order list follows the queue in place: the operator's selection stays on its order.
    void theOrderListKeepsTheSelectedOrder() {
        for (const QString& order : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            addPicture(order, QStringLiteral("1.bmp"), "[Main]\r\nFormat=f\r\nCopies=1\r\n");
        m_w->Engine->Queue().FindOrder();
        QCOMPARE(ListItems(m_w->lbOrders),
                 (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        m_w->lbOrders->setCurrentRow(2);
        QListWidgetItem* selected = m_w->lbOrders->currentItem();
        m_w->Engine->Queue().ListOrderFiles(m_fx->path(QStringLiteral("ToPrint/a")));
        TPictureInHand picture;
        picture.Order = QStringLiteral("a");
        picture.File = QStringLiteral("1.bmp");
        picture.OrderFolder = TFolderHandle::Open(m_fx->path(QStringLiteral("ToPrint/a")));
        picture.SettingsName = QStringLiteral("1.bmp.ini");
        m_w->Engine->CleanUp().Finish(picture, {});
        QCOMPARE(ListItems(m_w->lbOrders), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
        QCOMPARE(m_w->lbOrders->currentItem(), selected);
        QCOMPARE(selected->text(), QStringLiteral("c"));
    }

    void finishingPicturesCompletesTheOrder() {
        addPicture(QStringLiteral("o"), QStringLiteral("1.bmp"), "[Main]\r\nFormat=f\r\nCopies=1\r\n");
        addPicture(QStringLiteral("o"), QStringLiteral("2.bmp"), "[Main]\r\nFormat=f\r\nCopies=1\r\n");
        addPicture(QStringLiteral("keep"), QStringLiteral("1.bmp"), "[Main]\r\nFormat=f\r\nCopies=1\r\n");
        m_fx->writeFile(QStringLiteral("ToPrint/keep/list.txt"), "x");
        auto finish = [&](const QString& order, const QString& file) {
            m_w->Engine->Queue().FindOrder();
            m_w->Engine->Queue().ListOrderFiles(m_fx->path(QStringLiteral("ToPrint/") + order));
            TPictureInHand picture;
            picture.Order = order;
            picture.File = file;
            picture.OrderFolder = TFolderHandle::Open(m_fx->path(QStringLiteral("ToPrint/") + order));
            picture.SettingsName = file + QStringLiteral(".ini");
            m_w->Engine->CleanUp().Finish(picture, {});
        };
        finish(QStringLiteral("o"), QStringLiteral("1.bmp"));
        QVERIFY(!exists(QStringLiteral("ToPrint/o/1.bmp")));
        QVERIFY(!exists(QStringLiteral("ToPrint/o/1.bmp.ini")));
        QCOMPARE(ListItems(m_w->lbFiles), QStringList{QStringLiteral("2.bmp")});
        QVERIFY(ListItems(m_w->lbOrders).contains(QStringLiteral("o")));

        finish(QStringLiteral("o"), QStringLiteral("2.bmp"));
        QVERIFY(!exists(QStringLiteral("ToPrint/o")));
        QVERIFY(!ListItems(m_w->lbOrders).contains(QStringLiteral("o")));

        // Another file in the order keeps its folder, without a word in the log.
        const int logLines = m_w->lbLog->Count();
        finish(QStringLiteral("keep"), QStringLiteral("1.bmp"));
        QVERIFY(exists(QStringLiteral("ToPrint/keep/list.txt")));
        QCOMPARE(m_w->lbLog->Count(), logLines);
    }

    void aDeletionThatFailsIsLoggedAndStopsTheSpooler() {
        // A folder in place of the picture: no one can unlink it as a file, root included.
        QVERIFY(QDir().mkpath(m_fx->path(QStringLiteral("ToPrint/o/1.bmp"))));
        m_fx->writeFile(QStringLiteral("ToPrint/o/1.bmp.ini"), "[Main]\r\nFormat=f\r\nCopies=1\r\n");
        m_w->btSpoolStartStopClick();
        TPictureInHand inHand;
        inHand.Order = QStringLiteral("o");
        inHand.File = QStringLiteral("1.bmp");
        inHand.OrderFolder = TFolderHandle::Open(m_fx->path(QStringLiteral("ToPrint/o")));
        inHand.SettingsName = QStringLiteral("1.bmp.ini");
        m_w->Engine->CleanUp().Finish(inHand, {});
        const QString picture = m_fx->path(QStringLiteral("ToPrint/o/1.bmp"));
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Ошибка удаления файла отпечатанного заказа: ") +
                                          picture));
        QVERIFY(!m_w->Engine->SpoolActive);
        QVERIFY(exists(QStringLiteral("ToPrint/o/1.bmp.ini")));

        // The picture went, but its settings file cannot.
        QVERIFY(QDir().rmdir(picture));
        m_fx->writeFile(QStringLiteral("ToPrint/o/1.bmp"), "BM");
        QVERIFY(QFile::remove(picture + QStringLiteral(".ini")));
        QVERIFY(QDir().mkpath(picture + QStringLiteral(".ini")));
        m_w->btSpoolStartStopClick();
        m_w->Engine->CleanUp().Finish(inHand, {});
        QVERIFY(m_fx->logTexts().contains(QStringLiteral("Ошибка переноса файла отпечатанного заказа в: ") +
                                          picture + QStringLiteral(".ini")));
        QVERIFY(!m_w->Engine->SpoolActive);
        QVERIFY(!exists(QStringLiteral("ToPrint/o/1.bmp")));
    }

    void clearingTheQueueRemovesEverythingButToPrintAndLinkTargets() {
        QTemporaryDir outside;
        QFile(outside.filePath(QStringLiteral("precious.jpg"))).open(QIODevice::WriteOnly);
        addPicture(QStringLiteral("o"), QStringLiteral("1.bmp"), "[Main]\r\n");
        m_fx->writeFile(QStringLiteral("ToPrint/o/.hidden"), "x");
        m_fx->writeFile(QStringLiteral("ToPrint/o/deep/er/f.txt"), "x");
        QFile::setPermissions(m_fx->path(QStringLiteral("ToPrint/o/1.bmp")), QFileDevice::ReadOwner);
        QVERIFY(QFile::link(outside.path(), m_fx->path(QStringLiteral("ToPrint/link"))));

        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        m_w->btClearSpool->click();
        QVERIFY(exists(QStringLiteral("ToPrint/o/1.bmp")));

        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        m_w->btClearSpool->click();
        QCOMPARE(m_fx->shownTexts().value(1), QStringLiteral("Очистить очередь печати?"));
        QVERIFY(exists(QStringLiteral("ToPrint")));
        QVERIFY(QDir(m_fx->path(QStringLiteral("ToPrint")))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty());
        QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("precious.jpg"))));
        QCOMPARE(m_w->lbOrders->count(), 0);
        QCOMPARE(m_w->lbFiles->count(), 0);
    }

    void priorityBoxChangesTheRunningWorker() {
        // The worker tells its id once it runs, a moment after the window started it.
        QTRY_VERIFY_WITH_TIMEOUT(m_w->Engine->Worker()->ThreadId() != 0, 10000);
        const long tid = m_w->Engine->Worker()->ThreadId();
        const int nice[] = {10, 5, 0, -5, -10};
        for (int i : {0, 4, 1, 3, 2}) {
            m_w->cbPriority->setCurrentIndex(i);
            QCOMPARE(ThreadNice(tid), nice[i]);
        }
    }

private:
    std::unique_ptr<WindowFixture> m_fx;
    TMainWindow* m_w = nullptr;
};

QTEST_MAIN(TestEngineControl)
#include "test_enginecontrol.moc"
