/*
 * Builds and reads the console's HTTP messages: header and cookie lookups on a parsed request, the
 * common kinds of response, and the exact bytes a response is sent as. A route fills a
 * TWebResponse through Json, Error, Empty or With, and WireBytes then serializes it and adds the
 * defaults and security headers every response gets. EntityTag and MatchesEntityTag work as a
 * pair: a route tags its body and answers 304 when the client already holds that tag. ReasonPhrase
 * supplies the status line's text.
 */
#include "web/HttpMessage.h"

#include <QCryptographicHash>
#include <QJsonDocument>

namespace {
// What every response carries. The pages load their scripts, styles and pictures from the console
// itself and talk only to it; nothing inline runs, nothing frames them.
const std::pair<QByteArray, QByteArray> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
     "font-src 'self'; object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};
// QJsonDocument::toJson produces UTF-8, so the charset here matches the bytes Json puts in the
// body.
const QByteArray kJson = "application/json; charset=utf-8";
} // namespace

// Returns the first match only, and an empty value is indistinguishable from a missing header; use
// HasHeader to tell the two apart.
QByteArray TWebRequest::Header(QByteArrayView name) const {
    for (const auto& [key, value] : Headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool TWebRequest::HasHeader(QByteArrayView name) const {
    for (const auto& header : Headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Looks through every Cookie header, not only the first. A pair with no '=' or with an empty name
// (equals <= 0) is skipped. Names are trimmed and then compared with their case kept, and values
// are trimmed but not unquoted. For example, "a=1; b=2; a=3" asked for "a" gives ["1", "3"].
QList<QByteArray> TWebRequest::Cookies(QByteArrayView name) const {
    QList<QByteArray> values;
    for (const auto& [key, value] : Headers) {
        if (key.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& pair : value.split(';')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals > 0 && pair.left(equals).trimmed() == name)
                values << pair.mid(equals + 1).trimmed();
        }
    }
    return values;
}

TWebResponse TWebResponse::Json(const QJsonObject& object, int status) {
    TWebResponse response;
    response.Status = status;
    response.ContentType = kJson;
    response.Body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

TWebResponse TWebResponse::Error(int status, const QString& reason) {
    return Json(QJsonObject{{QStringLiteral("error"), reason}}, status);
}

// Gives no Content-Type and no body; WireBytes still sends Content-Length: 0 unless the status is
// 204 or 304.
TWebResponse TWebResponse::Empty(int status) {
    TWebResponse response;
    response.Status = status;
    return response;
}

// The response's own headers go out first and in their order. Cache-Control: no-store is added
// only when none of them is named Cache-Control (in any case). The security headers are appended
// after them every time.
QByteArray WireBytes(const TWebResponse& response) {
    QByteArray bytes =
        "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + ReasonPhrase(response.Status) + "\r\n";
    const auto header = [&bytes](const QByteArray& name, const QByteArray& value) {
        bytes += name + ": " + value + "\r\n";
    };
    bool cacheControl = false;
    for (const auto& [name, value] : response.Headers) {
        header(name, value);
        cacheControl = cacheControl || name.compare("Cache-Control", Qt::CaseInsensitive) == 0;
    }
    if (!cacheControl)
        header("Cache-Control", "no-store");
    for (const auto& [name, value] : kSecurityHeaders)
        header(name, value);
    // 204 and 304 carry no body, so neither Content-Type, Content-Length nor the body is written
    // for them, even when Body is set.
    const bool bodiless =
        response.Status == HttpStatus::NoContent || response.Status == HttpStatus::NotModified;
    if (!bodiless) {
        if (!response.ContentType.isEmpty())
            header("Content-Type", response.ContentType);
        header("Content-Length", QByteArray::number(response.Body.size()));
    }
    if (response.Close)
        header("Connection", "close");
    bytes += "\r\n";
    if (!bodiless)
        bytes += response.Body;
    return bytes;
}

// The first 18 of SHA-256's 32 bytes, in URL-safe Base64, give exactly 24 characters with no
// padding, because 18 is divisible by 3.
QByteArray EntityTag(const QByteArray& body) {
    return '"' +
           QCryptographicHash::hash(body, QCryptographicHash::Sha256)
               .left(18)
               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) +
           '"';
}

// Every If-None-Match header is searched, and each may hold a comma-separated list. A "W/" prefix
// is stripped, so a weak tag matches the strong tag with the same value. "*" matches whatever the
// tag is.
bool MatchesEntityTag(const TWebRequest& request, const QByteArray& tag) {
    for (const auto& [key, value] : request.Headers) {
        if (key.compare("If-None-Match", Qt::CaseInsensitive) != 0)
            continue;
        for (QByteArray candidate : value.split(',')) {
            candidate = candidate.trimmed();
            if (candidate.startsWith("W/"))
                candidate = candidate.mid(2);
            if (candidate == "*" || candidate == tag)
                return true;
        }
    }
    return false;
}

QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 415:
        return "Unsupported Media Type";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // Any code not listed still gets a non-empty phrase, which keeps the status line well formed.
    default:
        return "Status";
    }
}
