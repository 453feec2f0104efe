#pragma once

#include "web/HttpMessage.h"

#include <QByteArray>
#include <QHostAddress>

// Who may talk to the console and what a request may ask for, before any route is looked at.
namespace ClientAccess {
// 127.0.0.1 or ::1 (also written ::ffff:127.0.0.1): this computer, as the console counts it. Other
// loopback addresses (127.0.0.2 …) are not.
bool IsLoopback(const QHostAddress& client);

// Whether the Host header names this computer by a loopback name (127.0.0.1, localhost, [::1]) with the
// console's port. While only this computer may connect, a page of another site that made its name
// point at 127.0.0.1 (DNS rebinding) is refused by this.
bool NamesLoopback(const QByteArray& host, quint16 port, bool secure);

// Whether the Origin header, when sent, is the console's own: the scheme it is served with and the host
// and port the request was sent to (its Host header).
bool OriginAllowed(const TWebRequest& request);

// Whether the path asks for a route, never a file: it begins with "/", and holds no "." or ".."
// segment, no empty segment, no encoded slash or backslash, no backslash and no NUL.
bool CleanPath(const TWebRequest& request);

// The token of "Authorization: Bearer <token>"; empty when there is none.
QByteArray BearerToken(const TWebRequest& request);
} // namespace ClientAccess
