// The main window's start-up, settings, enabling and shut-down, on the real window offscreen.
#include "NoPriorityRaise.h"
#include "StartLines.h"
#include "WindowFixture.h"
#include "core/engine/PrintWorker.h"
#include "core/engine/ThreadPriority.h"
#include "core/system/AutoRun.h"
#include "core/system/QtTranslation.h"
#include "gui/main/Tray.h"
#include "gui/widgets/LimitSpinBox.h"
#include "gui/widgets/ShapeWidget.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartInEmptyFolder();
    void laterStartWithAutoStartAndTray_data();
    void laterStartWithAutoStartAndTray();
    void settingsSurviveCloseAndRestart();
    void settingsAreWrittenWhenChanged();
    void settingsClampsOnLoad_data();
    void settingsClampsOnLoad();
    void emptyLogLimitIsSavedAsZeroAndShownAs10();
    void noToTheCloseQuestionKeepsRunning();
    void closingStopsTheSpoolerThenSavesThenLogs();
    void enablingFollowsSpoolerFormatAndPrinter();
    void priorityBoxSetsTheWorkerPriority();
    void aRefusedPriorityAtStartShowsWhatHolds();
    void captionAndControlsAsDesigned();
    void startAtLogInFollowsTheSettings();
    void qtsOwnTextsAreRussian();
    void noWidgetTextShoutsOrSpacesBeforeAColon();
};

void TestMainWindow::firstStartInEmptyFolder() {
    WindowFixture fx;
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    QTRY_COMPARE(w->pcMain->currentIndex(), 2);

    for (const char* folder : {"ToPrint", "Data", "Data/Formats"})
        QVERIFY2(QFileInfo(fx.path(QString::fromLatin1(folder))).isDir(), folder);
    // The root warning only when the test runs as root.
    QCOMPARE(fx.logTexts().mid(0, ExpectedStartLines().size()), ExpectedStartLines());
    QVERIFY(w->FirstRun);
    QCOMPARE(fx.shownTexts(), QStringList{QStringLiteral(
                                  "Для быстрой настройки форматов запустите «Мастер настройки форматов»")});
    // Auto-start is ticked but not acted on in a first run; the tray box is unticked by the file's default.
    QVERIFY(w->cbAutoStart->isChecked());
    QVERIFY(!w->Engine->SpoolActive);
    QCOMPARE(w->lbStatus->text(), QStringLiteral("ОСТАНОВЛЕН"));
    QVERIFY(!w->cbMinimizedToTray->isChecked());
    QVERIFY(w->isVisible());
    QCOMPARE(w->cbPriority->currentText(), QStringLiteral("Нормальный"));
    QCOMPARE(w->LogMaxLines->value(), 100);
    QVERIFY(w->cbAutoScroll->isChecked());
    QVERIFY(!w->cbTestPrint->isChecked());
    QCOMPARE(w->size(), QSize(890, 520));
    QCOMPARE(w->minimumSize(), QSize(890, 520)); // the least it grows from
    // The log file beside the program holds the same lines.
    QVERIFY(QString::fromUtf8(fx.readFile(QStringLiteral("QarnServer.log")))
                .contains(QStringLiteral(" > *** Старт программы ***\r\n")));
}

// With a tray the window hides in it; on a desktop without one (as offscreen) it is minimised, so the
// task bar can bring it back.
void TestMainWindow::laterStartWithAutoStartAndTray_data() {
    QTest::addColumn<bool>("tray");
    QTest::newRow("a tray") << true;
    QTest::newRow("no tray") << false;
}

void TestMainWindow::laterStartWithAutoStartAndTray() {
    QFETCH(bool, tray);
    if (tray)
        TraySeam::SetAvailable(true);
    else
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    const auto restore = qScopeGuard([] { TraySeam::SetAvailable(std::nullopt); });
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=1\r\nHideToTrayOnStart=1\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Engine->SpoolActive);
    QVERIFY(!w->FirstRun);
    QCOMPARE(w->pcMain->currentIndex(), 0);
    QCOMPARE(w->windowTitle(), QStringLiteral("РАБОТАЕТ - ") + w->MainCaption);
    QCOMPARE(w->btSpoolStartStop->text(), QStringLiteral("СТОП"));
    QVERIFY(fx.logTexts().contains(QStringLiteral("РАБОТАЕТ")));
    if (tray) {
        QTRY_VERIFY(!w->isVisible());
    } else {
        QTRY_VERIFY(w->isMinimized());
        QVERIFY(w->isVisible());
    }
    QVERIFY(fx.shownTexts().isEmpty());
    // A second start (or the tray menu) brings it back either way.
    w->RestoreFromTray();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
}

// A change is in the file at once (a crash loses nothing), without a log line of its own.
void TestMainWindow::settingsAreWrittenWhenChanged() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    QVERIFY(!fx.readFile(QStringLiteral("QarnServer.ini")).contains("TestPrint"));
    w->cbTestPrint->setChecked(true);
    QVERIFY(fx.readFile(QStringLiteral("QarnServer.ini")).contains("TestPrint=1"));
    w->cbPriority->setCurrentIndex(4);
    QVERIFY(fx.readFile(QStringLiteral("QarnServer.ini")).contains("Priority=4"));
    w->cbAutoScroll->setChecked(false);
    QVERIFY(fx.readFile(QStringLiteral("QarnServer.ini")).contains("AutoScroll=0"));
    QVERIFY(!fx.logTexts().contains(QStringLiteral("*** Сохранение настроек ***")));
}

void TestMainWindow::settingsSurviveCloseAndRestart() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    w->cbPriority->setCurrentIndex(4);
    w->cbTestPrint->setChecked(true);
    w->cbMinimizedToTray->setChecked(true);
    w->cbAutoScroll->setChecked(false);
    w->LogMaxLines->setValue(250);
    w->PreviewFileName = QStringLiteral("/фото/образец.jpg");
    const QPoint pos = w->pos();
    fx.closeWithYes();

    // Tray on start would hide the window: switch auto-start off to look at it, then start again.
    TMainWindow* again = fx.start();
    QTRY_VERIFY(again->Activated());
    QCOMPARE(again->cbPriority->currentIndex(), 4);
    QCOMPARE(again->ThreadPriority, TThreadPriority::tpHighest);
    QVERIFY(again->cbTestPrint->isChecked());
    QVERIFY(again->cbMinimizedToTray->isChecked());
    QVERIFY(!again->cbAutoScroll->isChecked());
    QVERIFY(!again->cbAutoStart->isChecked());
    QCOMPARE(again->LogMaxLines->value(), 250);
    QCOMPARE(again->PreviewFileName, QStringLiteral("/фото/образец.jpg"));
    QCOMPARE(again->pos(), pos);
    QVERIFY(!again->FirstRun);
}

void TestMainWindow::settingsClampsOnLoad_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("priority");
    QTest::addColumn<int>("maxLines");
    QTest::newRow("priority 7") << QByteArray("Priority=7\r\n") << 2 << 100;
    QTest::newRow("priority -1") << QByteArray("Priority=-1\r\n") << 2 << 100;
    QTest::newRow("priority abc") << QByteArray("Priority=abc\r\n") << 2 << 100;
    QTest::newRow("priority 0") << QByteArray("Priority=0\r\n") << 0 << 100;
    QTest::newRow("priority 3") << QByteArray("Priority=3\r\n") << 3 << 100;
    QTest::newRow("max lines 5") << QByteArray("[Log]\r\nMaxLines=5\r\n") << 2 << 10;
    QTest::newRow("max lines 0") << QByteArray("[Log]\r\nMaxLines=0\r\n") << 2 << 10;
    QTest::newRow("max lines 20000") << QByteArray("[Log]\r\nMaxLines=20000\r\n") << 2 << 9999;
    QTest::newRow("max lines 250") << QByteArray("[Log]\r\nMaxLines=250\r\n") << 2 << 250;
}

void TestMainWindow::settingsClampsOnLoad() {
    QFETCH(QByteArray, ini);
    QFETCH(int, priority);
    QFETCH(int, maxLines);
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n" + ini);
    TMainWindow* w = fx.start();
    QCOMPARE(w->cbPriority->currentIndex(), priority);
    QCOMPARE(w->LogMaxLines->value(), maxLines);
}

void TestMainWindow::emptyLogLimitIsSavedAsZeroAndShownAs10() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    w->LogMaxLines->findChild<QLineEdit*>()->clear();
    fx.closeWithYes();
    QVERIFY(fx.readFile(QStringLiteral("QarnServer.ini")).contains("MaxLines=0\r\n"));
    QCOMPARE(fx.start()->LogMaxLines->value(), 10);
}

void TestMainWindow::noToTheCloseQuestionKeepsRunning() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    QSignalSpy closed(w, &TMainWindow::closed);

    MessageBoxSeam::QueueAnswer(QMessageBox::No);
    QVERIFY(!w->close());
    MessageBoxSeam::QueueAnswer(QMessageBox::No);
    w->CloseQarnServer1->trigger(); // the tray menu's close goes through the same question

    QCOMPARE(fx.shownTexts(), (QStringList{QStringLiteral("Закрыть Veltor QarnServer?"),
                                           QStringLiteral("Закрыть Veltor QarnServer?")}));
    QVERIFY(w->isVisible());
    QVERIFY(!w->DestroyDone());
    QCOMPARE(closed.count(), 0);
    QVERIFY(!fx.logTexts().contains(QStringLiteral("*** Закрытие программы ***")));

    MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
    w->CloseQarnServer1->trigger();
    QCOMPARE(closed.count(), 1);
    QVERIFY(w->DestroyDone());
}

void TestMainWindow::closingStopsTheSpoolerThenSavesThenLogs() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=1\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Engine->SpoolActive);
    fx.closeWithYes();
    const QString log = QString::fromUtf8(fx.readFile(QStringLiteral("QarnServer.log")));
    const qsizetype stopped = log.indexOf(QStringLiteral(" > ОСТАНОВЛЕН\r\n"));
    const qsizetype saving = log.indexOf(QStringLiteral(" > *** Сохранение настроек ***\r\n"));
    const qsizetype closing = log.indexOf(QStringLiteral(" > *** Закрытие программы ***\r\n"));
    QVERIFY(stopped > 0);
    QVERIFY(saving > stopped);
    QVERIFY(closing > saving);
    QVERIFY(log.endsWith(QStringLiteral(" > *** Закрытие программы ***\r\n")));
    QVERIFY(fx.readFile(QStringLiteral("QarnServer.ini")).contains("AutoStart=1"));
}

void TestMainWindow::enablingFollowsSpoolerFormatAndPrinter() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    // No formats: nothing to start.
    QVERIFY(!w->btSpoolStartStop->isEnabled());
    QVERIFY(w->lbFormats->isEnabled());
    QVERIFY(!w->seFormatCost->isEnabled());
    QVERIFY(!w->edFormatShiftX->isEnabled());

    // A format and a printer shown on the page.
    w->lbFormats->addItem(QStringLiteral("10x15"));
    w->lbFormatName->setText(QStringLiteral("10x15"));
    w->lbSelectedPrinterName->setText(QStringLiteral("Printer"));
    w->cbEnabledICM->setChecked(true);
    w->TestEnabled();
    QVERIFY(w->btSpoolStartStop->isEnabled());
    for (QWidget* c : std::initializer_list<QWidget*>{
             w->seFormatCost, w->edBillName, w->seMarginLeft, w->seMarginBottom, w->btAddPrinterToFormat,
             w->edFormatShiftX, w->edFormatShiftW, w->cbEnabledICM, w->btICMDialog})
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(!w->edFormatShiftH->isEnabled());
    QVERIFY(!w->Button1->isEnabled()); // the printer is not installed

    w->cbEnabledICM->setChecked(false);
    w->TestEnabled();
    QVERIFY(!w->btICMDialog->isEnabled());

    // While the spooler runs, everything that changes the printing state is locked; the lists of
    // formats and printers stay open to be looked through.
    w->btSpoolStartStop->click();
    QVERIFY(w->Engine->SpoolActive);
    for (QWidget* c : std::initializer_list<QWidget*>{
             w->cbMinimizedToTray, w->cbStartUpWindows, w->cbAutoStart, w->btCreateFormat, w->btEditFormat,
             w->btDeleteFormat, w->btClearSpool, w->Button6, w->pcWizard, w->seFormatCost, w->edBillName,
             w->seMarginTop, w->edFormatShiftX, w->edFormatShiftY, w->edFormatShiftW, w->edFormatShiftH,
             w->cbEnabledICM, w->btAddPrinterToFormat, w->btDeletePrinterFromFormat})
        QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(w->lbFormats->isEnabled());
    QVERIFY(w->clbPrinterList->isEnabled());
    QVERIFY(w->btSpoolStartStop->isEnabled());
    QVERIFY(w->cbTestPrint->isEnabled());

    w->btSpoolStartStop->click();
    QVERIFY(!w->Engine->SpoolActive);
    QCOMPARE(w->btSpoolStartStop->text(), QStringLiteral("СТАРТ"));
    QCOMPARE(w->windowTitle(), QStringLiteral("ОСТАНОВЛЕН - ") + w->MainCaption);
    QVERIFY(w->lbFormats->isEnabled());
    QVERIFY(!w->edFormatShiftH->isEnabled());
}

// The box shows the level the worker's thread really has. Every level holds for a server that may raise
// priorities (root here); without that right a level above the worker's present one is refused: the
// refusal is logged once and the box, the settings file and the worker stay at the level that holds.
void TestMainWindow::priorityBoxSetsTheWorkerPriority() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    QTRY_VERIFY(w->Engine->WorkerPassDone); // the worker has taken its starting level
    const long worker = w->Engine->Worker()->ThreadId();
    const TThreadPriority expected[] = {TThreadPriority::tpLowest, TThreadPriority::tpLower,
                                        TThreadPriority::tpNormal, TThreadPriority::tpHigher,
                                        TThreadPriority::tpHighest};
    for (int i = 4; i >= 0; --i) {
        w->cbPriority->setCurrentIndex(i);
        QCOMPARE(ThreadNice(worker), NiceForPriorityIndex(i));
        QCOMPARE(w->ThreadPriority, expected[i]);
    }
    w->cbPriority->setCurrentIndex(-1); // no item: unchanged
    QCOMPARE(w->ThreadPriority, TThreadPriority::tpLowest);
    w->cbPriority->setCurrentIndex(1);
    QCOMPARE(ThreadNice(worker), 5);

    const NoPriorityRaise noRaise;
    if (!noRaise.Active())
        QSKIP("!!! NOT TESTED: the right to raise priorities could not be dropped (not root?)");
    const auto refusals = [&fx] {
        return fx.logTexts().filter(QStringLiteral("Система не разрешает приоритет")).size();
    };
    struct TStep {
        int Asked;
        int Holds;
    };
    const TStep steps[] = {{2, 1}, {4, 1}, {0, 0}, {1, 0}};
    for (const TStep& step : steps) {
        const qsizetype before = refusals();
        w->cbPriority->setCurrentIndex(step.Asked);
        QCOMPARE(w->cbPriority->currentIndex(), step.Holds);
        QCOMPARE(ThreadNice(worker), NiceForPriorityIndex(step.Holds));
        QCOMPARE(w->ThreadPriority, expected[step.Holds]);
        QVERIFY(fx.readFile(QStringLiteral("QarnServer.ini"))
                    .contains("Priority=" + QByteArray::number(step.Holds)));
        QCOMPARE(refusals(), before + (step.Asked != step.Holds ? 1 : 0));
    }
    QVERIFY(fx.logTexts().contains(
        QStringLiteral("Система не разрешает приоритет «Нормальный»: действует «Низкий»")));
}

// Started with a level the system refuses, the worker starts at the level it may have, and the box
// shows that.
void TestMainWindow::aRefusedPriorityAtStartShowsWhatHolds() {
    const NoPriorityRaise noRaise;
    if (!noRaise.Active())
        QSKIP("!!! NOT TESTED: the right to raise priorities could not be dropped (not root?)");
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\nPriority=4\r\n");
    TMainWindow* w = fx.start();
    QTRY_VERIFY(w->Activated());
    QTRY_VERIFY(w->Engine->WorkerPassDone);
    QCOMPARE(w->cbPriority->currentIndex(), 2);
    QCOMPARE(ThreadNice(w->Engine->Worker()->ThreadId()), 0);
    QCOMPARE(fx.logTexts().count(
                 QStringLiteral("Система не разрешает приоритет «Максимальный»: действует «Нормальный»")),
             1);
}

void TestMainWindow::captionAndControlsAsDesigned() {
    WindowFixture fx;
    TMainWindow* w = fx.start();
    QCOMPARE(w->MainCaption, QStringLiteral("Veltor Qarn SERVER Version 6.1 (13.08.2014)"));
    // The About page: the version the build was made as, and the day it was built.
    QVERIFY2(QRegularExpression(QStringLiteral("^Версия 6\\.1, сборка \\d\\d\\.\\d\\d\\.\\d{4}$"))
                 .match(w->sLabel6->text())
                 .hasMatch(),
             qPrintable(w->sLabel6->text()));
    QCOMPARE(w->windowTitle(), QStringLiteral("ОСТАНОВЛЕН - ") + w->MainCaption);
    QStringList pages;
    for (int i = 0; i < w->pcMain->count(); ++i)
        pages << w->pcMain->tabText(i);
    QCOMPARE(pages.mid(0, 4), (QStringList{QStringLiteral("Очередь"), QStringLiteral("Форматы печати"),
                                           QStringLiteral("Настройки"), QStringLiteral("Журнал")}));
    QStringList priorities;
    for (int i = 0; i < w->cbPriority->count(); ++i)
        priorities << w->cbPriority->itemText(i);
    QCOMPARE(priorities, (QStringList{QStringLiteral("Минимальный"), QStringLiteral("Низкий"),
                                      QStringLiteral("Нормальный"), QStringLiteral("Высокий"),
                                      QStringLiteral("Максимальный")}));
    QCOMPARE(w->cbStartUpWindows->text(),
             QStringLiteral("Автоматически запускать QarnServer при входе в систему"));
    QCOMPARE(w->cbTestPrint->toolTip(),
             QStringLiteral("Тестовый режим для предварительного просмотра. Печать производиться не будет."));
    QStringList menu;
    for (QAction* a : w->PopupMenu1->actions())
        menu << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(menu, (QStringList{QStringLiteral("ОСТАНОВЛЕН"), QStringLiteral("-"), QStringLiteral("Старт"),
                                QStringLiteral("Открыть папку заказов"), QStringLiteral("Показать"),
                                QStringLiteral("-"), QStringLiteral("Выход")}));
    QCOMPARE(w->PopupMenu1->defaultAction(), w->Show1);
    QVERIFY(w->pcWizard->tabBar()->isHidden());
    // Every control the enabling rules name exists under its own name.
    for (const char* name :
         {"lbFormatName", "lbSelectedPrinterName", "Button1", "btICMDialog", "edFormatShiftH",
          "seMarginBottom", "clbPrinterList", "Button6", "pcWizard", "btClearSpool", "imToPrint", "IM",
          "lbOrdNumber", "lbPrintFile", "shPaper", "shPrint", "shFormat"})
        QVERIFY2(w->findChild<QWidget*>(QString::fromLatin1(name)), name);
    QCOMPARE(w->lbCurrentPrinterWidth->text(), QStringLiteral("-"));
    QVERIFY(w->shPaper->isHidden());
}

void TestMainWindow::startAtLogInFollowsTheSettings() {
    WindowFixture fx;
    const QString entry = AutostartEntryPath(QCoreApplication::applicationFilePath());
    QVERIFY(entry.startsWith(fx.path(QStringLiteral("config/autostart/"))));
    // A true StartUp with the entry deleted outside the program: the start makes it again.
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\nStartUp=1\r\n");
    TMainWindow* w = fx.start();
    QVERIFY(w->cbStartUpWindows->isChecked());
    QVERIFY(QFileInfo::exists(entry));
    // It starts the server where it works now (its settings file is here), not in the program's folder.
    const QString text =
        QString::fromUtf8(fx.readFile(QStringLiteral("config/autostart/") + QFileInfo(entry).fileName()));
    QVERIFY2(text.contains(QStringLiteral("\nPath=") + QDir::currentPath() + QStringLiteral("/\n")),
             qPrintable(text));
    QVERIFY(QFileInfo::exists(QDir::currentPath() + QStringLiteral("/QarnServer.ini")));
    QVERIFY(QDir::currentPath() != QCoreApplication::applicationDirPath());
    w->cbStartUpWindows->setChecked(false);
    QVERIFY(!QFileInfo::exists(entry));
    fx.closeWithYes();

    // A false StartUp leaves an existing entry alone.
    AutoRun(QCoreApplication::applicationFilePath(), QDir::currentPath(), true);
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\nStartUp=0\r\n");
    w = fx.start();
    QVERIFY(!w->cbStartUpWindows->isChecked());
    QVERIFY(QFileInfo::exists(entry));
}

// Qt's own buttons and dialogs speak Russian like the rest of the program.
void TestMainWindow::qtsOwnTextsAreRussian() {
    QVERIFY(InstallQtTranslation(*qApp));
    QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("Закрыть Veltor QarnServer?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Да"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Нет"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* fileName = dialog.findChild<QLabel*>(QStringLiteral("fileNameLabel"));
    QVERIFY(fileName);
    QCOMPARE(fileName->text(), QStringLiteral("&Имя файла:"));
    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        buttons << button->text();
    QVERIFY2(buttons.contains(QStringLiteral("Отмена")), qPrintable(buttons.join(u", ")));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"

// The window's own words: no "!!!", no blank before a colon and no straight double quotes around Russian
// words («ёлочки» instead) in any caption, label, button, tab, hint or list of the window; buttons in
// sentence case but for the one big START/STOP button.
void TestMainWindow::noWidgetTextShoutsOrSpacesBeforeAColon() {
    WindowFixture fx;
    fx.writeFile(QStringLiteral("QarnServer.ini"), "[Main]\r\nAutoStart=0\r\n");
    TMainWindow* w = fx.start();
    QStringList texts;
    QStringList buttons;
    for (const QWidget* widget : w->findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts << button->text();
            if (button != w->btSpoolStartStop)
                buttons << button->text();
        }
        if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            texts << group->title();
        if (const auto* tabs = qobject_cast<const QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        if (const auto* tree = qobject_cast<const QTreeWidget*>(widget))
            for (int i = 0; i < tree->columnCount(); ++i)
                texts << tree->headerItem()->text(i);
    }
    for (const QAction* action : w->findChildren<QAction*>())
        texts << action->text();
    texts.removeAll(QString());
    QVERIFY(texts.size() > 100); // the whole window was looked at
    static const QRegularExpression straightQuote(QStringLiteral("\"[А-Яа-яЁё]|[А-Яа-яЁё.!?]\""));
    for (const QString& text : std::as_const(texts)) {
        QVERIFY2(!text.contains(QStringLiteral("!!!")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(" :")), qPrintable(text));
        QVERIFY2(!straightQuote.match(text).hasMatch(), qPrintable(text));
    }
    // A word of capitals is shouting, unless it is an abbreviation of two or three letters (ICC, ОК).
    static const QRegularExpression shouting(QStringLiteral("\\b[А-ЯЁA-Z]{4,}\\b"));
    for (const QString& caption : std::as_const(buttons))
        QVERIFY2(!shouting.match(caption).hasMatch(), qPrintable(caption));
}
