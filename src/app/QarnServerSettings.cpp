// Loading and saving the settings file.
#include "app/AppSettings.h"
#include "app/AutoRun.h"
#include "app/LimitSpinBox.h"
#include "app/QarnServer.h"
#include "common/Path.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>

void TQarnServer::LoadCFG() {
    Log(QStringLiteral("*** Загрузка настроек ***"));
    // FirstRun comes from the file's absence before anything is loaded; AfterCreate then opens the
    // wizard page instead of starting the spooler.
    FirstRun = !QFileInfo::exists(Path.CFGFileName);
    const AppSettings s = LoadAppSettings(Path.CFGFileName, width(), height());

    cbPriority->setCurrentIndex(s.Priority);
    // This is called directly because the box's signal is connected only later, in
    // ConnectHandlers; it applies the priority and corrects the box to what the system grants.
    cbPriorityChange();
    move(s.Left, s.Top);
    resize(s.Width, s.Height);
    cbMinimizedToTray->setChecked(s.HideToTrayOnStart);
    // Its toggled handler is connected before LoadCFG runs, so loading a changed value also writes
    // or deletes the autostart entry.
    cbStartUpWindows->setChecked(s.StartUp);
    cbTestPrint->setChecked(s.TestPrint);
    cbAutoStart->setChecked(s.AutoStart);
    PreviewFileName = s.ICMPreviewFileName;
    LogMaxLines->setValue(s.MaxLines);
    cbAutoScroll->setChecked(s.AutoScroll);
}

void TQarnServer::SaveCFG() {
    Log(QStringLiteral("*** Сохранение настроек ***"));
    AppSettings s;
    s.Priority = cbPriority->currentIndex();
    s.Left = x();
    s.Top = y();
    s.Width = width();
    s.Height = height();
    s.HideToTrayOnStart = cbMinimizedToTray->isChecked();
    s.AutoStart = cbAutoStart->isChecked();
    s.StartUp = cbStartUpWindows->isChecked();
    s.TestPrint = cbTestPrint->isChecked();
    s.ICMPreviewFileName = PreviewFileName;
    s.MaxLines = MaxLinesFromText(LogMaxLines->text());
    s.AutoScroll = cbAutoScroll->isChecked();
    SaveAppSettings(Path.CFGFileName, s);
}

void TQarnServer::cbStartUpWindowsClick() {
    // The program's full path is the appName; an unticked box deletes the entry.
    AutoRun(QCoreApplication::applicationFilePath(), cbStartUpWindows->isChecked());
}
