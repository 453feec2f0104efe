/*
 * Implements login, logout and the session query on top of the context's credentials, sessions and
 * login throttle. Login with a stored hash asks the throttle first, then checks the password with
 * PBKDF2 on the thread pool. It reports the result back to the throttle and opens a session on
 * success. OpenSession is where the session handlers make a session and set its cookie. Login may
 * call respond after the handler has already returned.
 */
#include "web/SessionApi.h"

#include "web/LoginThrottle.h"
#include "web/PasswordHash.h"
#include "web/WebCredentials.h"
#include "web/WebSessions.h"

#include <QFuture>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

namespace {
// HttpOnly keeps the cookie from scripts and SameSite=Strict keeps it off cross-site requests.
// With clear, an empty value with Max-Age=0 makes the browser drop it. Secure is added only for
// requests that came over TLS.
QByteArray Cookie(const QByteArray& value, bool secure, bool clear = false) {
    QByteArray cookie = QByteArray(SessionApi::kCookie) + '=' + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (clear)
        cookie += "; Max-Age=0";
    if (secure)
        cookie += "; Secure";
    return cookie;
}

// loopback_only is the inverse of password_set, and expires_in is the session idle time in whole
// seconds.
QJsonObject SessionAnswer(const TConsoleContext& context, const QByteArray& csrf) {
    const bool passwordSet = context.Credentials.PasswordSet();
    return {{QStringLiteral("csrf"), QString::fromLatin1(csrf)},
            {QStringLiteral("password_set"), passwordSet},
            {QStringLiteral("loopback_only"), !passwordSet},
            {QStringLiteral("expires_in"), TWebSessions::kIdleMs / 1000}};
}

// A new session for the client: its cookie and its CSRF token.
TWebResponse OpenSession(const TConsoleContext& context, const TWebRequest& request) {
    const TWebSessions::TOpened opened = context.Sessions.Open();
    TWebResponse response = TWebResponse::Json(SessionAnswer(context, opened.Csrf));
    response.With("Set-Cookie", Cookie(opened.Token, request.Secure));
    return response;
}

// The wait is rounded up to whole seconds, so 1500 ms gives 2 and 1 ms gives 1, never 0.
TWebResponse TooManyAttempts(qint64 waitMs) {
    const qint64 seconds = (waitMs + 999) / 1000;
    TWebResponse response =
        TWebResponse::Error(HttpStatus::TooManyRequests,
                            QStringLiteral("Слишком много неудачных попыток: подождите %1 с").arg(seconds));
    response.With("Retry-After", QByteArray::number(seconds));
    return response;
}
} // namespace

namespace SessionApi {
void Login(const TConsoleContext& context, const TWebRequest& request, const TCaller&,
           const TRespond& respond) {
    const std::optional<QJsonObject> body = JsonBody(request);
    // The body must be JSON with a string password even when no password is set.
    if (!body || !body->value(QStringLiteral("password")).isString()) {
        respond(TWebResponse::Error(HttpStatus::BadRequest,
                                    QStringLiteral("Нужен пароль: {\"password\": \"…\"}")));
        return;
    }
    const QString stored = context.Credentials.PasswordHash();
    if (stored.isEmpty()) {
        // Only this computer comes this far without a password (the console's gate): nothing to check.
        respond(OpenSession(context, request));
        return;
    }
    // Begin runs before the costly check. A positive wait answers 429 at once and no PBKDF2 is run
    // for this attempt.
    if (const qint64 wait = context.Throttle.Begin(request.Client); wait > 0) {
        respond(TooManyAttempts(wait));
        return;
    }
    // Checked on the pool; the answer comes back on the console's thread (and is dropped with the
    // console).
    const QString password = body->value(QStringLiteral("password")).toString();
    // Password, stored, context, request and respond are all captured by value, because the
    // handler returns before the check finishes.
    QtConcurrent::run([password, stored] {
        return PasswordHash::Verify(password, stored);
    }).then(context.Owner, [context, request, respond](bool right) {
        // Finish hears of right and wrong attempts alike. For a wrong one, its wait is logged in
        // whole seconds rounded down, so 2500 ms shows as 2.
        const qint64 wait = context.Throttle.Finish(request.Client, right);
        if (right) {
            context.Tell(QStringLiteral("Веб-консоль: вход"), request);
            respond(OpenSession(context, request));
            return;
        }
        context.Tell(
            QStringLiteral("Веб-консоль: неверный пароль, следующая попытка не раньше чем через %1 с")
                .arg(wait / 1000),
            request);
        respond(TWebResponse::Error(HttpStatus::Unauthorized, QStringLiteral("Неверный пароль")));
    });
}

void Logout(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
            const TRespond& respond) {
    // Only a cookie session is closed. A bearer caller, or one with no session, still gets 204 and
    // the clearing cookie.
    if (caller.Kind == TCaller::TKind::Session)
        context.Sessions.Close(caller.SessionToken);
    TWebResponse response = TWebResponse::Empty(HttpStatus::NoContent);
    response.With("Set-Cookie", Cookie({}, request.Secure, true));
    respond(response);
}

void Session(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
             const TRespond& respond) {
    // An identified caller gets its CSRF token back and no new session; only a caller with none
    // falls through.
    switch (caller.Kind) {
    case TCaller::TKind::Session:
    case TCaller::TKind::Bearer:
        respond(TWebResponse::Json(SessionAnswer(context, caller.Csrf)));
        return;
    case TCaller::TKind::None:
        break;
    }
    // With no password set, a caller without a session gets a fresh one. Handle lets such requests
    // through only from loopback clients that name loopback in Host.
    if (!context.Credentials.PasswordSet()) {
        respond(OpenSession(context, request));
        return;
    }
    respond(TWebResponse::Error(HttpStatus::Unauthorized, QStringLiteral("Нужен вход")));
}
} // namespace SessionApi
