// Loading and saving the settings file.
#include "core/system/AppSettings.h"
#include "core/system/AutoRun.h"
#include "core/system/Path.h"
#include "core/system/WorkingFolder.h"
#include "gui/main/MainWindow.h"
#include "gui/web/WebConsolePage.h"
#include "gui/widgets/LimitSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTimer>

// m_settingsLoading stays true while the widgets are filled, so their change signals do not call
// WriteCFG halfway through a load. The scope guard clears the flag on every exit, including an
// exception.
void TMainWindow::LoadCFG() {
    Log(QStringLiteral("*** Загрузка настроек ***"));
    m_settingsLoading = true;
    const auto loaded = qScopeGuard([this] { m_settingsLoading = false; });
    // Checked before loading: FirstRun is true only when no settings file exists yet.
    FirstRun = !QFileInfo::exists(Path.CFGFileName);
    const TAppSettings s = LoadAppSettings(Path.CFGFileName, width(), height());

    cbPriority->setCurrentIndex(s.Priority);
    // Called directly, so the priority is applied even when the index is unchanged and therefore
    // no change signal fires.
    cbPriorityChange();
    move(s.Left, s.Top);
    resize(s.Width, s.Height);
    cbMinimizedToTray->setChecked(s.HideToTrayOnStart);
    cbStartUpWindows->setChecked(s.StartUp);
    cbTestPrint->setChecked(s.TestPrint);
    cbAutoStart->setChecked(s.AutoStart);
    cbContinueOnFileError->setChecked(s.ContinueOnFileError);
    seKeepPrintedDays->setValue(s.KeepPrintedDays);
    seArchiveMaxGB->setValue(s.ArchiveMaxGB);
    PreviewFileName = s.ICMPreviewFileName;
    LogMaxLines->setValue(s.MaxLines);
    cbAutoScroll->setChecked(s.AutoScroll);
    MaxPicturePixels = s.MaxPicturePixels;
    tsWebConsole->SetSettings(s.Web);
}

void TMainWindow::SaveCFG() {
    Log(QStringLiteral("*** Сохранение настроек ***"));
    WriteCFG();
}

// Writes are skipped while loading and once m_destroyed is set.
void TMainWindow::SettingChanged() {
    // What the operator changes is kept at once, so a crash or a power cut loses none of it.
    if (!m_settingsLoading && !m_destroyed)
        Guarded([this] { WriteCFG(); });
}

void TMainWindow::ConnectSettings() {
    connect(cbPriority, &QComboBox::currentIndexChanged, this, &TMainWindow::SettingChanged);
    for (QCheckBox* box :
         {cbMinimizedToTray, cbStartUpWindows, cbTestPrint, cbAutoStart, cbContinueOnFileError, cbAutoScroll})
        connect(box, &QCheckBox::toggled, this, &TMainWindow::SettingChanged);
    // The line limit is saved when editing finishes rather than on each keystroke. The two spin
    // boxes below save on every value change.
    connect(LogMaxLines, &QSpinBox::editingFinished, this, &TMainWindow::SettingChanged);
    connect(tsWebConsole, &TWebConsolePage::settingsChanged, this, &TMainWindow::SettingChanged);
    for (QSpinBox* box : {seKeepPrintedDays, seArchiveMaxGB})
        connect(box, &QSpinBox::valueChanged, this, &TMainWindow::SettingChanged);
    // A moved window is written once it has come to rest.
    m_moveSettle = new QTimer(this);
    m_moveSettle->setSingleShot(true);
    // Each move or resize restarts this timer, so a drag causes one write, a second after the last
    // event.
    m_moveSettle->setInterval(1000);
    connect(m_moveSettle, &QTimer::timeout, this, &TMainWindow::SettingChanged);
    // A resized window: its previews take their new sizes once it has come to rest.
    m_resizeSettle = new QTimer(this);
    m_resizeSettle->setSingleShot(true);
    m_resizeSettle->setInterval(200);
    // Previews are handed their new sizes 200 ms after the last resize.
    connect(m_resizeSettle, &QTimer::timeout, this, [this] { Guarded([this] { HandOverSettings(); }); });
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Both timers exist only after ConnectSettings, and they are started only once Activated() is
    // true, so earlier geometry changes such as LoadCFG's move and resize start neither.
    if (m_moveSettle && m_resizeSettle && Activated()) {
        // A resize restarts both timers: one for the previews and one to save the new geometry.
        m_resizeSettle->start();
        m_moveSettle->start();
    }
}

void TMainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (m_moveSettle && Activated())
        m_moveSettle->start();
}

// Builds every field from the widgets and window geometry as they stand now, then writes the whole
// file in one call.
void TMainWindow::WriteCFG() {
    TAppSettings s;
    s.Priority = cbPriority->currentIndex();
    s.Left = x();
    s.Top = y();
    s.Width = width();
    s.Height = height();
    s.HideToTrayOnStart = cbMinimizedToTray->isChecked();
    s.AutoStart = cbAutoStart->isChecked();
    s.ContinueOnFileError = cbContinueOnFileError->isChecked();
    s.KeepPrintedDays = seKeepPrintedDays->value();
    s.ArchiveMaxGB = seArchiveMaxGB->value();
    s.StartUp = cbStartUpWindows->isChecked();
    s.TestPrint = cbTestPrint->isChecked();
    s.ICMPreviewFileName = PreviewFileName;
    s.MaxLines = MaxLinesFromText(LogMaxLines->text());
    s.AutoScroll = cbAutoScroll->isChecked();
    s.Web = tsWebConsole->Settings();
    SaveAppSettings(Path.CFGFileName, s);
}

void TMainWindow::cbStartUpWindowsClick() {
    // Started at log-in in the folder it works in now, where its settings and formats are.
    AutoRun(QCoreApplication::applicationFilePath(), Path.Self, cbStartUpWindows->isChecked());
}
