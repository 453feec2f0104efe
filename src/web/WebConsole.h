#pragma once

#include "core/system/AppSettings.h"
#include "web/ConsoleContext.h"
#include "web/EngineWatch.h"
#include "web/JournalQueries.h"
#include "web/LoginThrottle.h"
#include "web/StaticFiles.h"
#include "web/WebCredentials.h"
#include "web/WebSessions.h"

#include <QObject>
#include <QString>
#include <memory>

class TPrintEngine;
class TWebServer;

// The web console: another view of the one print engine, beside the window or the headless server, on
// the same Qt event loop. It serves the browser pages, the JSON API (docs/API.md) and the metrics, and
// stands guard before them: with no password set only this computer is served (and it listens on
// 127.0.0.1 whatever Address says); otherwise nothing but /metrics, the pages and the login is answered
// without a session or an API token; a state-changing request is a POST with the session's CSRF token
// (or a token) and, when it names an origin, from the console's own. Where it listens, and that only
// this computer may connect, is logged through the engine.
class TWebConsole : public QObject {
    Q_OBJECT
public:
    TWebConsole(TPrintEngine& engine, const QString& settingsFile, QObject* parent = nullptr);
    ~TWebConsole() override;

    // Serves with the [Web] settings the file holds now.
    void Start();
    // Serves with these Enabled, Address and Port (the TLS files from the file): listens anew when they
    // changed, stops when the console is not enabled.
    void Apply(const TWebSettings& settings);
    // Listens anew with the settings it has (a password set or removed decides where it may listen).
    void Restart();
    void Stop();

    bool Listening() const { return m_port != 0; }
    // The port it listens on; 0 when it does not.
    quint16 Port() const { return m_port; }

private:
    void Listen();
    void Handle(const TWebRequest& request, const TRespond& respond);
    // Who the request comes from; false (and answered) when it names a token that is none.
    bool Identify(const TWebRequest& request, TCaller* caller, const TRespond& respond);
    void ServeMetrics(const TRespond& respond);

    TPrintEngine& m_engine;
    QString m_settingsFile;
    TWebSettings m_settings;
    TEngineWatch m_watch;
    TJournalQueries m_journal;
    TWebSessions m_sessions;
    TLoginThrottle m_throttle;
    TWebCredentials m_credentials;
    TStaticFiles m_static;
    TConsoleContext m_context;
    std::unique_ptr<TWebServer> m_server;
    quint16 m_port = 0;
    bool m_loopbackOnly = true; // listening on 127.0.0.1 for want of a password
};

// Where the console is reached, for the log and the window: http(s)://<host>:<port>/, the host being
// 127.0.0.1 while no password is set or when it listens on every address.
QString ConsoleUrl(const TWebSettings& settings, bool passwordSet);
// The address the console listens on: the settings' Address once a password is set ("*" every address
// of IPv4 and IPv6, "localhost" 127.0.0.1), 127.0.0.1 before; a null address when Address is none.
QHostAddress ListenAddress(const TWebSettings& settings, bool passwordSet);
