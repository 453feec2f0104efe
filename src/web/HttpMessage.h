#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <utility>

// One request as the console's routes see it.
struct TWebRequest {
    QByteArray Method; // "GET", "POST", …
    QString Path;      // decoded
    QString RawPath;   // percent-encoded, as far as the request's parser kept it
    QUrlQuery Query;
    QHostAddress Client;
    bool Secure = false; // came over TLS
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    // The first header of that name (case-insensitive); empty when none.
    QByteArray Header(QByteArrayView name) const;
    bool HasHeader(QByteArrayView name) const;
    // The values of every cookie of that name.
    QList<QByteArray> Cookies(QByteArrayView name) const;
};

// One response. WireBytes adds what every response carries.
struct TWebResponse {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    bool Close = false; // the connection ends after it

    TWebResponse& With(const QByteArray& name, const QByteArray& value) {
        Headers.append({name, value});
        return *this;
    }

    static TWebResponse Json(const QJsonObject& object, int status = 200);
    // {"error": reason}
    static TWebResponse Error(int status, const QString& reason);
    static TWebResponse Empty(int status);
};

// The response as it goes on the wire: the status line, its headers, the console's security headers
// (a strict Content-Security-Policy: only the console's own scripts, styles and pictures, no inline
// script, no framing; X-Content-Type-Options nosniff; Referrer-Policy no-referrer), Cache-Control
// no-store unless the response names its own, Content-Length (not for 204 and 304), then the body.
QByteArray WireBytes(const TWebResponse& response);

// The body's entity tag: a hash of it, quoted.
QByteArray EntityTag(const QByteArray& body);
// Whether the request's If-None-Match names that tag (or "*").
bool MatchesEntityTag(const TWebRequest& request, const QByteArray& tag);

// "Not Found" for 404 and so on.
QByteArray ReasonPhrase(int status);

// The status codes the console answers with.
namespace HttpStatus {
constexpr int Ok = 200;
constexpr int NoContent = 204;
constexpr int NotModified = 304;
constexpr int BadRequest = 400;
constexpr int Unauthorized = 401;
constexpr int Forbidden = 403;
constexpr int NotFound = 404;
constexpr int MethodNotAllowed = 405;
constexpr int Conflict = 409;
constexpr int LengthRequired = 411;
constexpr int PayloadTooLarge = 413;
constexpr int UnsupportedMediaType = 415;
constexpr int TooManyRequests = 429;
constexpr int HeadersTooLarge = 431;
constexpr int InternalError = 500;
constexpr int BadGateway = 502;
constexpr int ServiceUnavailable = 503;
constexpr int GatewayTimeout = 504;
} // namespace HttpStatus
