// The operator's actions on a printer of the printers list, offscreen, with a real engine on fake
// printers: the context menu and the buttons act on the printer chosen (kept when the list is filled
// anew), cancelling asks first, and a refusal is shown in an error box and logged.
#include "FakePrintSystem.h"
#include "TestFolder.h"
#include "core/engine/PrintEngine.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"
#include "gui/main/PrinterActions.h"
#include "gui/widgets/MessageBox.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {
const QString kAlpha = QStringLiteral("Photo_Alpha");
const QString kBeta = QStringLiteral("Photo_Beta");
} // namespace

class TestPrinterActions : public QObject {
    Q_OBJECT

private:
    // The list as the queue page fills it: a row per printer, its name in the first column.
    void fillList() {
        m_list->clear();
        for (const QString& name : {kAlpha, kBeta})
            new QTreeWidgetItem(m_list, {name, QStringLiteral("готов")});
    }
    QTreeWidgetItem* item(const QString& name) const {
        return m_list->findItems(name, Qt::MatchExactly, 0).value(0);
    }
    QPushButton* button(const char* name) const {
        return m_buttons->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    TPrinterStatus::TState stateOf(const QString& name) const {
        for (const TPrinterStatus& status : m_system->Snapshot().Printers)
            if (status.Name == name)
                return status.State;
        return TPrinterStatus::TState::Idle;
    }
    // A job of ours waiting on the printer, with its journal row as the print step leaves it.
    int addWaitingJob(const QString& printer, const QString& picture) {
        const int job = m_system->AddWaitingJob(printer, QStringLiteral("1/") + picture);
        TJournalEntry entry;
        entry.Picture = {QStringLiteral("1"), picture, 10, 1000};
        entry.Printer = printer;
        entry.Copies = 1;
        TPrintJournal* journal = m_engine->Journal();
        const qint64 row = journal->Begin(entry);
        journal->SetJob(row, job, m_system->Job(job).Uuid);
        journal->MarkSent(row, job);
        journal->SetSentFolder({row}, QString::number(row));
        return job;
    }

private Q_SLOTS:
    void init() {
        m_folder = std::make_unique<TTestFolder>();
        QVERIFY(m_folder->Made());
        m_system = std::make_shared<TFakePrintSystem>();
        for (const QString& name : {kAlpha, kBeta}) {
            TFakePrinter printer;
            printer.Name = name;
            m_system->AddPrinter(printer);
        }
        m_engine = std::make_unique<TPrintEngine>(m_system);
        m_log.clear();
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
        QVERIFY(m_engine->Journal());

        // The list with the buttons under it, as the queue page holds them.
        m_window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(m_window.get());
        m_list = new QTreeWidget;
        m_list->setHeaderLabels({QStringLiteral("Принтер"), QStringLiteral("Состояние")});
        column->addWidget(m_list);
        fillList();
        m_actions = new TPrinterActions(m_list, m_engine.get());
        m_buttons = m_actions->Buttons();
        column->addWidget(m_buttons);
        m_window->resize(500, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

        MessageBoxSeam::Reset();
        MessageBoxSeam::SetUnattended(true);
        SetErrorBoxLog([this](const QString& line) { m_boxLog << line; });
        m_boxLog.clear();
    }
    void cleanup() {
        SetErrorBoxLog(nullptr);
        MessageBoxSeam::SetUnattended(false);
        MessageBoxSeam::Reset();
        m_window.reset(); // the list, its actions and the buttons with it
        m_engine.reset();
        m_folder.reset();
    }

    // The printer is chosen in the list's context menu or selected for the buttons; pausing and
    // resuming reach its queue only. Filled anew, the list keeps it chosen.
    void theMenuAndTheButtonsActOnTheChosenPrinter_data() {
        QTest::addColumn<bool>("menu");
        QTest::newRow("context menu") << true;
        QTest::newRow("buttons") << false;
    }
    void theMenuAndTheButtonsActOnTheChosenPrinter() {
        QFETCH(bool, menu);
        QVERIFY(m_actions->SelectedPrinter().isEmpty());
        QVERIFY(!button("btPausePrinter")->isEnabled());
        const auto act = [&](QAction* action, const char* buttonName) {
            if (menu) {
                const QPoint at = m_list->visualItemRect(item(kBeta)).center();
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_list->viewport()->mapToGlobal(at));
                QApplication::sendEvent(m_list->viewport(), &event);
                QTRY_VERIFY(m_actions->Menu()->isVisible());
                QVERIFY(m_actions->Menu()->actions().contains(action));
                m_actions->Menu()->hide();
                action->trigger();
            } else {
                m_list->setCurrentItem(item(kBeta));
                QTest::mouseClick(button(buttonName), Qt::LeftButton);
            }
        };
        act(m_actions->PauseAction(), "btPausePrinter");
        QCOMPARE(m_actions->SelectedPrinter(), kBeta);
        QCOMPARE(stateOf(kBeta), TPrinterStatus::TState::Stopped);
        QCOMPARE(stateOf(kAlpha), TPrinterStatus::TState::Idle);

        fillList();
        QTRY_COMPARE(m_actions->SelectedPrinter(), kBeta);
        QVERIFY(button("btResumePrinter")->isEnabled());
        act(m_actions->ResumeAction(), "btResumePrinter");
        QCOMPARE(stateOf(kBeta), TPrinterStatus::TState::Idle);
        QCOMPARE(m_log, (QStringList{QStringLiteral("Принтер Photo_Beta приостановлен оператором"),
                                     QStringLiteral("Принтер Photo_Beta возобновлён оператором")}));
        QVERIFY(MessageBoxSeam::Shown().isEmpty());
    }

    // The prints loaded and the warning's threshold are asked for the chosen printer, starting from
    // what is counted; a cancelled question changes nothing, 0 loaded ends the counting.
    void theLoadedPrintsAndTheThresholdAreAsked() {
        m_list->setCurrentItem(item(kAlpha));
        MessageBoxSeam::QueueNumber(400);
        QTest::mouseClick(button("btMediaLoaded"), Qt::LeftButton);
        QCOMPARE(m_engine->Turn().Media().Counted(kAlpha), 400);
        QCOMPARE(m_engine->Turn().Media().Counted(kBeta), -1);
        MessageBoxSeam::QueueNumber(35);
        QTest::mouseClick(button("btMediaThreshold"), Qt::LeftButton);
        QCOMPARE(m_engine->Turn().Media().Threshold(kAlpha), 35);
        MessageBoxSeam::SetUnattended(true); // no answer: cancelled
        QTest::mouseClick(button("btMediaLoaded"), Qt::LeftButton);
        QCOMPARE(m_engine->Turn().Media().Counted(kAlpha), 400);
        MessageBoxSeam::SetUnattended(false);
        MessageBoxSeam::QueueNumber(0);
        QTest::mouseClick(button("btMediaLoaded"), Qt::LeftButton);
        QCOMPARE(m_engine->Turn().Media().Counted(kAlpha), -1);
        QCOMPARE(
            m_log,
            (QStringList{QStringLiteral("Принтер Photo_Alpha: загружено отпечатков 400"),
                         QStringLiteral("Принтер Photo_Alpha: предупреждать, когда отпечатков осталось 35"),
                         QStringLiteral("Принтер Photo_Alpha: отпечатки не считаются")}));
        QCOMPARE(MessageBoxSeam::Shown().size(), 4);
        QCOMPARE(MessageBoxSeam::Shown().first().text,
                 QStringLiteral("Принтер Photo_Alpha: сколько отпечатков загружено? (0 - не считать)"));
    }

    // The operator is asked, with the printer and how many of our jobs wait there; "No" leaves them,
    // "Yes" cancels them (only that printer's); with none waiting he is told so.
    void cancellingAsksFirst() {
        const QList<int> alphaJobs{addWaitingJob(kAlpha, QStringLiteral("1.bmp")),
                                   addWaitingJob(kAlpha, QStringLiteral("2.bmp"))};
        const int betaJob = addWaitingJob(kBeta, QStringLiteral("3.bmp"));
        m_list->setCurrentItem(item(kAlpha));
        QPushButton* cancel = button("btCancelPrinterJobs");

        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(MessageBoxSeam::Shown().size(), 1);
        const MessageBoxSeam::TShownBox question = MessageBoxSeam::Shown().at(0);
        QCOMPARE(question.kind, TBoxKind::Question);
        QVERIFY2(question.text.contains(QStringLiteral("на принтере Photo_Alpha?")),
                 qPrintable(question.text));
        QVERIFY2(question.text.contains(QStringLiteral("Ожидают печати: 2.")), qPrintable(question.text));
        for (const int job : alphaJobs)
            QCOMPARE(m_system->Job(job).Status, TJobStatus::Pending);

        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        QTest::mouseClick(cancel, Qt::LeftButton);
        for (const int job : alphaJobs)
            QCOMPARE(m_system->Job(job).Status, TJobStatus::Cancelled);
        QCOMPARE(m_system->Job(betaJob).Status, TJobStatus::Pending);
        QCOMPARE(m_log, QStringList{QStringLiteral("Отменено заданий на принтере Photo_Alpha: 2")});

        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(MessageBoxSeam::Shown().size(), 3);
        QCOMPARE(MessageBoxSeam::Shown().last().kind, TBoxKind::Information);
        QVERIFY(MessageBoxSeam::Shown().last().text.contains(kAlpha));
        QCOMPARE(m_log.size(), 1);
    }

    // Refused for lack of rights: the box says so and how to grant them, and its text is logged.
    void aRefusalIsShownAndLogged() {
        m_system->AnswerOperatorRequests(IPP_STATUS_ERROR_FORBIDDEN);
        m_list->setCurrentItem(item(kAlpha));
        QTest::mouseClick(button("btPausePrinter"), Qt::LeftButton);
        QCOMPARE(MessageBoxSeam::Shown().size(), 1);
        const MessageBoxSeam::TShownBox box = MessageBoxSeam::Shown().at(0);
        QCOMPARE(box.kind, TBoxKind::Error);
        QVERIFY2(box.text.startsWith(QStringLiteral("Нет прав на управление принтером Photo_Alpha: добавьте "
                                                    "пользователя сервера в группу lpadmin (sudo usermod -aG "
                                                    "lpadmin ")),
                 qPrintable(box.text));
        QCOMPARE(m_boxLog, QStringList{box.text});
        QCOMPARE(stateOf(kAlpha), TPrinterStatus::TState::Idle);
        QVERIFY(m_log.isEmpty());
    }

private:
    std::unique_ptr<TTestFolder> m_folder;
    std::shared_ptr<TFakePrintSystem> m_system;
    std::unique_ptr<TPrintEngine> m_engine;
    std::unique_ptr<QWidget> m_window;
    QTreeWidget* m_list = nullptr;
    TPrinterActions* m_actions = nullptr;
    QWidget* m_buttons = nullptr;
    QStringList m_log;
    QStringList m_boxLog;
};

QTEST_MAIN(TestPrinterActions)
#include "test_printeractions.moc"
