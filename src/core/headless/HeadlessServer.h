#pragma once

#include "core/engine/EngineOperator.h"
#include "core/system/AppSettings.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QCoreApplication;
class QTimer;
class TPrintEngine;

// The print server without a window, for a machine without a display: the same folders, settings
// file, formats, queue and log as the window, in the folder that is current at start. It prints at
// once (or, without formats, as soon as formats appear), logs to the log file and to standard error,
// and keeps test pages as files: TestPrint/<order>/<picture>.png beside ToPrint (in TestPrint/<order>-N/
// with the picture when either name is taken there).
class THeadlessServer : public QObject, public IEngineOperator {
    Q_OBJECT
public:
    // Makes the folders, logs the start and loads the settings, as the window's creation does.
    explicit THeadlessServer(QObject* parent = nullptr);
    ~THeadlessServer() override;

    // Starts the worker at the settings' priority and the spooler.
    void Start();
    // The orderly end: the picture in hand is finished, the worker ends, the settings are saved and the
    // closing line logged; then finished is sent. Later calls do nothing.
    void Shutdown();

    void ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) override;

    // One event: time stamp, " > ", text, to the log file and to standard error.
    void Log(const QString& text);

    TPrintEngine& Engine() { return *m_engine; }

    // The folder test pages are kept in (beside ToPrint).
    static QString TestPrintFolder();

Q_SIGNALS:
    void finished();

private:
    // Starts the spooler once there is a format to print on.
    void StartWhenFormatsExist();

    TAppSettings m_settings;
    std::unique_ptr<TPrintEngine> m_engine;
    QTimer* m_formatsTimer = nullptr;
    bool m_waitLogged = false;
    bool m_shutDown = false;
};

// The headless mode as a whole: one server per user (a second start says so on standard error and
// gives 1), the server, an orderly end on SIGTERM, SIGINT and SIGHUP. Runs the application's event
// loop; returns the exit code.
// What runs beside the server, made once it exists and kept until it ended (the web console, the
// alerts); ended before the server.
using THeadlessAttachments = std::function<std::vector<std::unique_ptr<QObject>>(THeadlessServer&)>;
int RunHeadless(QCoreApplication& app, const THeadlessAttachments& attach = {});
