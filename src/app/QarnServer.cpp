// The main window's start-up, tray and shut-down.
#include "app/QarnServer.h"

#include "app/ImageView.h"
#include "common/Path.h"
#include "platform/MessageBox.h"
#include "spool/TTH.h"
#include "spool/TestPrintUnit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

QString ApplicationTitle() {
    return QStringLiteral("Veltor Qarn SERVER");
}

TQarnServer::TQarnServer(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("QarnServer"));
    BuildUi();
    QApplication::setWindowIcon(windowIcon());

    MainCaption = ApplicationTitle() + QLatin1Char(' ') + sLabel6->text();
    SetCapt(MainCaption);
    TestPrintForm = new TTestPrintForm(nullptr);
    ClearFormatParams();

    // The program's folders live in the folder that is current at start.
    Path.Build(QDir::currentPath());
    for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
        QDir().mkdir(folder); // an existing or impossible folder shows up later, where it is needed

    Log(QStringLiteral("*** Старт программы ***"));
    pcWizard->setCurrentIndex(0);
    SpoolActive = false;
    StopRequested = false;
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

    ConnectHandlers();
    if (QSystemTrayIcon::isSystemTrayAvailable())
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
    connect(cbPriority, &QComboBox::currentIndexChanged, this, [this] { cbPriorityChange(); });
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
    PrintThread = std::make_unique<TTH>(this, cbPriority->currentIndex());
    PrintThread->start();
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
    ThreadPriority = static_cast<TThreadPriority>(static_cast<int>(TThreadPriority::tpLowest) + index);
    if (PrintThread)
        PrintThread->SetPriorityIndex(index);
}

void TQarnServer::MinimizeToTray() {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        TI->show();
    hide();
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
    if (PrintThread)
        PrintThread->Terminate();
    if (SpoolActive)
        Guarded([this] { btSpoolStartStopClick(); });
    Guarded([this] { SaveCFG(); });
    Log(QStringLiteral("*** Закрытие программы ***"));
    if (TI)
        TI->hide();
    WaitForWorkerEnd();
    delete TestPrintForm; // after the worker has stopped using it
    TestPrintForm = nullptr;
}
