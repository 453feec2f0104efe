#pragma once

#include "core/engine/EngineSettings.h"

#include <QString>

// What the parts of the print engine may ask of the engine that owns them: lines for the log, the
// status word, a stop of the spooler when a step cannot go on, the settings it was given, and whether
// the worker is ending. The engine implements it; the parts know nothing else of it.
class IEngineHost {
public:
    virtual ~IEngineHost() = default;

    // One event for the log.
    virtual void Log(const QString& line) = 0;
    // Logs a line once for that key, again only when the key's line changes.
    virtual void LogOnce(const QString& key, const QString& line) = 0;
    // The status word between and during pictures ("ГОТОВ", "ОТПРАВКА НА ПРИНТЕР").
    virtual void ReportStatus(const QString& word) = 0;
    // Stops the spooler on the engine's thread and returns when it has stopped (called on the worker:
    // the worker waits meanwhile). Nothing when the spooler is stopped.
    virtual void StopSpool() = 0;
    // The engine's settings as they are now.
    virtual TEngineSettings Settings() const = 0;
    // Whether the spooler runs.
    virtual bool SpoolRunning() const = 0;
    // Whether the worker has been told to end: long loops give up.
    virtual bool Terminating() const = 0;
};
