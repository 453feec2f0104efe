// The main window's start-up, tray and shut-down.
#include "gui/main/MainWindow.h"

#include "core/engine/PrintWorker.h"
#include "core/engine/ThreadPriority.h"
#include "core/journal/PrintJournal.h"
#include "core/printing/Printer.h"
#include "core/system/AppSettings.h"
#include "core/system/Path.h"
#include "core/system/RootWarning.h"
#include "gui/main/TestPageDialog.h"
#include "gui/main/Tray.h"
#include "gui/widgets/ImageView.h"
#include "gui/widgets/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cerrno>

TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("QarnServer"));
    BuildUi();
    QApplication::setWindowIcon(windowIcon());

    MainCaption = ApplicationTitle() + QStringLiteral(" Version 6.1 (13.08.2014)");
    SetCapt(MainCaption);
    TestPrintForm = new TTestPageDialog(nullptr);
    Engine = std::make_unique<TPrintEngine>(PrintSystem());
    ClearFormatParams();

    // The program's folders live in the folder that is current at start.
    Path.Build(QDir::currentPath());
    for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
        QDir().mkdir(folder); // an existing or impossible folder shows up later, where it is needed

    Log(QStringLiteral("*** Старт программы ***"));
    LogRootWarning([this](const QString& text) { Log(text); });
    pcWizard->setCurrentIndex(0);
    pcMain->setCurrentIndex(0);

    // The start-up box's handler runs when the settings tick it, as when the operator does.
    connect(cbStartUpWindows, &QCheckBox::toggled, this,
            [this] { Guarded([this] { cbStartUpWindowsClick(); }); });
    LoadCFG();
    ClearLabels();
    LoadPrintFormats();
    ClearPrinterInfo();
    ClearFormatParams();
    Intents.Query();

    Engine->SetOperator(this);
    ConnectEngine();
    ShowServerState(Engine->State());
    ConnectNotify();
    ConnectJournalPages();
    ConnectSettings();
    Engine->OpenJournal(TPrintJournal::FileIn(Path.Data));
    HandOverSettings();
    ConnectHandlers();
    if (SystemTrayAvailable())
        TI->show();
}

TMainWindow::~TMainWindow() {
    FormDestroy();
}

void TMainWindow::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(this, error);
    }
}

void TMainWindow::ConnectHandlers() {
    connect(cbPriority, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { cbPriorityChange(); }); });
    connect(btSpoolStartStop, &QPushButton::clicked, this,
            [this] { Guarded([this] { btSpoolStartStopClick(); }); });
    connect(btClearSpool, &QPushButton::clicked, this, [this] { Guarded([this] { btClearSpoolClick(); }); });
    ConnectFormatPage();
    ConnectWizard();
    connect(TI, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            RestoreFromTray();
    });
    connect(Show1, &QAction::triggered, this, [this] { RestoreFromTray(); });
    connect(TrayStartStop, &QAction::triggered, this,
            [this] { Guarded([this] { btSpoolStartStopClick(); }); });
    connect(TrayOpenOrders, &QAction::triggered, this, [this] { OpenFolder(Path.ToPrint); });
    connect(CloseQarnServer1, &QAction::triggered, this, [this] { close(); });
}

void TMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first activation runs once the window is on screen and its event loop turns.
    if (!m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(); }); });
    }
}

void TMainWindow::FormActivate() {
    // The window grows as the operator likes; its design size is the least it needs.
    setMinimumSize(kWindowWidth, kWindowHeight);
    KeepOnScreen();
    AfterCreate();
    if (lbFormats->count() > 0)
        SelectRow(lbFormats, 0);
    lbFormatsClick();
}

void TMainWindow::KeepOnScreen() {
    const QScreen* shown = screen();
    if (shown == nullptr)
        return;
    const QRect area = shown->availableGeometry();
    const QSize size(std::clamp(width(), minimumWidth(), std::max(minimumWidth(), area.width())),
                     std::clamp(height(), minimumHeight(), std::max(minimumHeight(), area.height())));
    if (size != this->size())
        resize(size);
    // The frame's top-left corner inside the area, as far as the window fits.
    const QRect frame = frameGeometry();
    const int left = std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width()));
    const int top = std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height()));
    if (left != frame.left() || top != frame.top())
        move(left, top);
}

void TMainWindow::AfterCreate() {
    HandOverSettings(); // the previews have their final sizes now
    Engine->StartWorker(cbPriority->currentIndex());
    if (FirstRun) {
        pcMain->setCurrentIndex(2);
        ShowMessageBox(
            this, TBoxKind::Information,
            QStringLiteral("Для быстрой настройки форматов запустите «Мастер настройки форматов»"));
        return;
    }
    if (cbAutoStart->isChecked())
        btSpoolStartStopClick();
    if (cbMinimizedToTray->isChecked())
        MinimizeToTray();
}

void TMainWindow::SetCapt(const QString& s) {
    setWindowTitle(s);
    if (TI)
        TI->setToolTip(s);
}

void TMainWindow::ClearLabels() {
    lbOrdNumber->clear();
    lbPrintFile->clear();
    IM->Clear();
    imToPrint->Clear();
}

void TMainWindow::cbPriorityChange() {
    const int index = cbPriority->currentIndex();
    if (index < 0)
        return;
    // The box shows the level the worker really has: a level the system refuses (a raise, without the
    // right to raise priorities) is logged and the box goes back to the level that holds.
    TPriorityOutcome outcome{index, index};
    const long worker = Engine && Engine->Worker() ? Engine->Worker()->ThreadId() : 0;
    if (worker != 0) {
        Engine->SetPriorityIndex(index);
        errno = 0; // -1 is a nice value too: only errno tells a failure
        const int nice = ThreadNice(worker);
        if (nice != -1 || errno == 0)
            outcome.Holds = PriorityIndexForNice(nice);
    } else {
        // The worker is not running yet: it starts with what a new thread gets.
        outcome = ProbeNewThreadPriority(index);
        if (Engine)
            Engine->SetPriorityIndex(outcome.Holds);
    }
    ThreadPriority =
        static_cast<TThreadPriority>(static_cast<int>(TThreadPriority::tpLowest) + outcome.Holds);
    if (!outcome.Refused())
        return;
    Log(QStringLiteral("Система не разрешает приоритет «%1»: действует «%2»")
            .arg(PriorityName(index), PriorityName(outcome.Holds)));
    cbPriority->setCurrentIndex(outcome.Holds);
}

void TMainWindow::MinimizeToTray() {
    if (SystemTrayAvailable()) {
        TI->show();
        hide();
        return;
    }
    // With no tray to hold the icon nothing could bring a hidden window back: it goes to the task bar.
    showMinimized();
}

void TMainWindow::RestoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

bool TMainWindow::FormCloseQuery() {
    return ShowMessageBox(this, TBoxKind::Question, QStringLiteral("Закрыть Veltor QarnServer?")) ==
           QMessageBox::Yes;
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    if (m_destroyed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormDestroy();
    event->accept();
    Q_EMIT closed();
}

void TMainWindow::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (Engine->Worker())
        Engine->Worker()->Terminate();
    if (Engine->SpoolActive)
        Guarded([this] { btSpoolStartStopClick(); });
    Guarded([this] { SaveCFG(); });
    Log(QStringLiteral("*** Закрытие программы ***"));
    if (TI)
        TI->hide();
    Engine->WaitForWorkerEnd();
    delete TestPrintForm; // after the worker has stopped using it
    TestPrintForm = nullptr;
}

void TMainWindow::CloseWithoutQuestion() {
    if (m_destroyed)
        return;
    // Nothing may wait for an answer: open dialogs are dismissed first (a test page counts as seen),
    // and the shut-down runs once their loops and a stop in progress have ended.
    constexpr int kRetryMs = 25;
    constexpr int kMaxRetries = 200;
    QWidget* modal = QApplication::activeModalWidget();
    if ((modal || Engine->Stopping()) && m_closeRetries++ < kMaxRetries) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else if (modal)
            modal->close();
        QTimer::singleShot(kRetryMs, this, [this] { CloseWithoutQuestion(); });
        return;
    }
    FormDestroy();
    Q_EMIT closed();
}
