#pragma once

#include "web/HttpMessage.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <optional>

class TPrintEngine;
class TEngineWatch;
class TJournalQueries;
class TWebSessions;
class TLoginThrottle;
class TWebCredentials;

// Who a request comes from, as the console found out before its route runs.
struct TCaller {
    enum class TKind {
        None,    // nobody known
        Session, // a logged-in browser (its cookie)
        Bearer   // an API token
    };
    TKind Kind = TKind::None;
    QByteArray SessionToken; // the cookie's value, for a session
    QByteArray Csrf;         // the session's CSRF token
};

// What the API's routes work with: the engine, what the console keeps of it, the journal, the
// sessions, the login throttle and the credentials; and how a line reaches the log.
struct TConsoleContext {
    TPrintEngine& Engine;
    TEngineWatch& Watch;
    TJournalQueries& Journal;
    TWebSessions& Sessions;
    TLoginThrottle& Throttle;
    TWebCredentials& Credentials;
    // Lives as long as the console: the receiver of work done later on its thread.
    QObject* Owner;

    // The line, logged through the engine, ending with "(веб: <client address>)".
    void Tell(const QString& text, const TWebRequest& request) const;
};

using TRespond = std::function<void(const TWebResponse&)>;

// The client's address as the log names it (an IPv4 address mapped into IPv6 as IPv4).
QString ClientText(const QHostAddress& client);

// A parameter of the query, decoded as a form encodes it ("+" is a blank), trimmed.
QString QueryValue(const TWebRequest& request, const QString& name);

// The request's body as a JSON object (an empty body is an empty object); nothing when it is no object.
std::optional<QJsonObject> JsonBody(const TWebRequest& request);
