/*
 * Helpers shared by the route handlers. They log a line with the client's address, read the body
 * as a JSON object and decode a query parameter.
 */
#include "web/ConsoleContext.h"

#include "core/engine/PrintEngine.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

void TConsoleContext::Tell(const QString& text, const TWebRequest& request) const {
    Engine.Tell(text + QStringLiteral(" (веб: ") + ClientText(request.Client) + QLatin1Char(')'));
}

QString ClientText(const QHostAddress& client) {
    bool isV4 = false;
    const quint32 v4 = client.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : client.toString();
}

std::optional<QJsonObject> JsonBody(const TWebRequest& request) {
    // A whitespace-only body also counts as empty and gives an empty object. The handlers then
    // refuse the missing fields themselves.
    if (request.Body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.Body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString QueryValue(const TWebRequest& request, const QString& name) {
    // Taken still encoded so that a literal '+' can be told from "%2B". The '+' becomes "%20"
    // before decoding, so "a+b%2B" gives "a b+".
    QByteArray raw = request.Query.queryItemValue(name, QUrl::FullyEncoded).toLatin1();
    raw.replace('+', "%20");
    return QUrl::fromPercentEncoding(raw).trimmed();
}
