/*
 * Checks run on a request before any route. They cover whether the client is this computer,
 * whether Host names it on the console's port, and whether Origin is the console's own. They also
 * check the path's shape and extract the bearer token. HostUrl turns a Host header into a URL with
 * the request's scheme, and both NamesLoopback and OriginAllowed use it.
 */
#include "web/ClientAccess.h"

#include <QStringList>
#include <QUrl>

namespace {
QString Scheme(bool secure) {
    return secure ? QStringLiteral("https") : QStringLiteral("http");
}

int DefaultPort(bool secure) {
    return secure ? 443 : 80;
}

// The host and port a Host header (or an origin without its scheme) names.
QUrl HostUrl(const QByteArray& host, bool secure) {
    if (host.isEmpty() || host.contains('/') || host.contains('@') || host.contains('?') ||
        host.contains('#'))
        return {};
    return QUrl(Scheme(secure) + QStringLiteral("://") + QString::fromLatin1(host), QUrl::StrictMode);
}
} // namespace

namespace ClientAccess {
bool IsLoopback(const QHostAddress& client) {
    bool isV4 = false;
    const quint32 v4 = client.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4) == QHostAddress(QHostAddress::LocalHost);
    return client.isEqual(QHostAddress(QHostAddress::LocalHostIPv6), QHostAddress::StrictConversion);
}

bool NamesLoopback(const QByteArray& host, quint16 port, bool secure) {
    const QUrl url = HostUrl(host, secure);
    // A missing port counts as the scheme's default. Over http, "localhost" means port 80, so a
    // console on 8080 needs "localhost:8080".
    if (!url.isValid() || url.port(DefaultPort(secure)) != port)
        return false;
    // QUrl returns an IPv6 host without brackets, so "[::1]:8080" compares as "::1".
    const QString name = url.host().toLower();
    return name == QStringLiteral("127.0.0.1") || name == QStringLiteral("localhost") ||
           name == QStringLiteral("::1");
}

bool OriginAllowed(const TWebRequest& request) {
    // A request without Origin is allowed; only a sent Origin is checked.
    if (!request.HasHeader("Origin"))
        return true;
    const QUrl origin(QString::fromLatin1(request.Header("Origin")), QUrl::StrictMode);
    const QUrl own = HostUrl(request.Header("Host"), request.Secure);
    return origin.isValid() && own.isValid() && origin.scheme() == Scheme(request.Secure) &&
           origin.host().compare(own.host(), Qt::CaseInsensitive) == 0 && !origin.host().isEmpty() &&
           origin.port(DefaultPort(request.Secure)) == own.port(DefaultPort(request.Secure)) &&
           (origin.path().isEmpty() || origin.path() == QStringLiteral("/")) && origin.userInfo().isEmpty();
}

bool CleanPath(const TWebRequest& request) {
    // Lowered so that "%2F" and "%2f" are both caught.
    const QString raw = request.RawPath.toLower();
    if (!request.Path.startsWith(QLatin1Char('/')) || raw.contains(QStringLiteral("%2f")) ||
        raw.contains(QStringLiteral("%5c")) || raw.contains(QStringLiteral("%00")) ||
        request.Path.contains(QLatin1Char('\\')) || request.Path.contains(QChar(0)))
        return false;
    // "/api/v1/" splits into ["api", "v1", ""] and is refused, while "/" gives [""] and passes.
    const QStringList segments = request.Path.mid(1).split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments.at(i);
        // "/" itself is one empty segment; a trailing slash elsewhere is no route either.
        if ((segment.isEmpty() && segments.size() > 1) || segment == QStringLiteral(".") ||
            segment == QStringLiteral(".."))
            return false;
    }
    return true;
}

QByteArray BearerToken(const TWebRequest& request) {
    const QByteArray authorization = request.Header("Authorization").trimmed();
    // The scheme word is case-insensitive and must be followed by a space. "Bearer" alone, at six
    // characters, gives an empty token, and blanks after the space are trimmed.
    if (authorization.size() < 7 || authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return authorization.mid(7).trimmed();
}
} // namespace ClientAccess
