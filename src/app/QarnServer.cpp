// The main window's start-up, tray and shut-down.
#include "app/QarnServer.h"

#include "app/AppSettings.h"
#include "app/ImageView.h"
#include "app/RootWarning.h"
#include "app/TestPrintUnit.h"
#include "app/Tray.h"
#include "common/Path.h"
#include "platform/MessageBox.h"
#include "platform/Printer.h"
#include "spool/PrintJournal.h"
#include "spool/TTH.h"
#include "spool/ThreadPriority.h"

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
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <cerrno>

TQarnServer::TQarnServer(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("QarnServer"));
    BuildUi();
    QApplication::setWindowIcon(windowIcon());

    MainCaption = ApplicationTitle() + QLatin1Char(' ') + sLabel6->text();
    SetCapt(MainCaption);
    TestPrintForm = new TTestPrintForm(nullptr);
    Spooler = std::make_unique<TSpooler>(PrintSystem());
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

    Spooler->SetOperator(this);
    ConnectSpooler();
    ConnectNotify();
    ConnectJournalPages();
    ConnectSettings();
    Spooler->OpenJournal(TPrintJournal::FileIn(Path.Data));
    HandOverSettings();
    ConnectHandlers();
    if (SystemTrayAvailable())
        TI->show();
}

TQarnServer::~TQarnServer() {
    FormDestroy();
}

void TQarnServer::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(this, error);
    }
}

void TQarnServer::ConnectHandlers() {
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
    connect(CloseQarnServer1, &QAction::triggered, this, [this] { close(); });
}

void TQarnServer::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first activation runs once the window is on screen and its event loop turns.
    if (!m_activated) {
        m_activated = true;
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormActivate(); }); });
    }
}

void TQarnServer::FormActivate() {
    setFixedSize(kWindowWidth, kWindowHeight);
    AfterCreate();
    if (lbFormats->count() > 0)
        SelectRow(lbFormats, 0);
    lbFormatsClick();
}

void TQarnServer::AfterCreate() {
    HandOverSettings(); // the previews have their final sizes now
    Spooler->StartWorker(cbPriority->currentIndex());
    if (FirstRun) {
        pcMain->setCurrentIndex(2);
        ShowMessageBox(
            this, TBoxKind::Information,
            QStringLiteral("Для быстрой настройки форматов запустите \"Мастер настройки форматов\""));
        return;
    }
    if (cbAutoStart->isChecked())
        btSpoolStartStopClick();
    if (cbMinimizedToTray->isChecked())
        MinimizeToTray();
}

void TQarnServer::SetCapt(const QString& s) {
    setWindowTitle(s);
    if (TI)
        TI->setToolTip(s);
}

void TQarnServer::ClearLabels() {
    lbOrdNumber->clear();
    lbPrintFile->clear();
    IM->clear();
    imToPrint->clear();
}

void TQarnServer::cbPriorityChange() {
    const int index = cbPriority->currentIndex();
    if (index < 0)
        return;
    // The box shows the level the worker really has: a level the system refuses (a raise, without the
    // right to raise priorities) is logged and the box goes back to the level that holds.
    TPriorityOutcome outcome{index, index};
    const long worker = Spooler && Spooler->PrintThread ? Spooler->PrintThread->ThreadId() : 0;
    if (worker != 0) {
        Spooler->SetPriorityIndex(index);
        errno = 0; // -1 is a nice value too: only errno tells a failure
        const int nice = ThreadNice(worker);
        if (nice != -1 || errno == 0)
            outcome.Holds = PriorityIndexForNice(nice);
    } else {
        // The worker is not running yet: it starts with what a new thread gets.
        outcome = ProbeNewThreadPriority(index);
        if (Spooler)
            Spooler->SetPriorityIndex(outcome.Holds);
    }
    ThreadPriority =
        static_cast<TThreadPriority>(static_cast<int>(TThreadPriority::tpLowest) + outcome.Holds);
    if (!outcome.Refused())
        return;
    Log(QStringLiteral("Система не разрешает приоритет \"%1\": действует \"%2\"")
            .arg(PriorityName(index), PriorityName(outcome.Holds)));
    cbPriority->setCurrentIndex(outcome.Holds);
}

void TQarnServer::MinimizeToTray() {
    if (SystemTrayAvailable()) {
        TI->show();
        hide();
        return;
    }
    // With no tray to hold the icon nothing could bring a hidden window back: it goes to the task bar.
    showMinimized();
}

void TQarnServer::RestoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

bool TQarnServer::FormCloseQuery() {
    return ShowMessageBox(this, TBoxKind::Question, QStringLiteral("Закрыть Veltor QarnServer?")) ==
           QMessageBox::Yes;
}

void TQarnServer::closeEvent(QCloseEvent* event) {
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

void TQarnServer::FormDestroy() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (Spooler->PrintThread)
        Spooler->PrintThread->Terminate();
    if (Spooler->SpoolActive)
        Guarded([this] { btSpoolStartStopClick(); });
    Guarded([this] { SaveCFG(); });
    Log(QStringLiteral("*** Закрытие программы ***"));
    if (TI)
        TI->hide();
    Spooler->WaitForWorkerEnd();
    delete TestPrintForm; // after the worker has stopped using it
    TestPrintForm = nullptr;
}

void TQarnServer::CloseWithoutQuestion() {
    if (m_destroyed)
        return;
    // Nothing may wait for an answer: open dialogs are dismissed first (a test page counts as seen),
    // and the shut-down runs once their loops and a stop in progress have ended.
    constexpr int kRetryMs = 25;
    constexpr int kMaxRetries = 200;
    QWidget* modal = QApplication::activeModalWidget();
    if ((modal || Spooler->Stopping()) && m_closeRetries++ < kMaxRetries) {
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
