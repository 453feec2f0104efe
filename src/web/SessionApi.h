#pragma once

#include "web/ConsoleContext.h"

// Logging in and out, and what a browser asks of its session (docs/API.md, "Sessions and protection").
namespace SessionApi {
// POST /api/v1/login {"password"}: the password is checked on a thread of the pool (PBKDF2 takes about
// half a second); failures are slowed per client (TLoginThrottle) and logged. With no password set, a
// client of this computer gets its session without one.
void Login(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
           const TRespond& respond);
// POST /api/v1/logout: the session ends, its cookie is cleared.
void Logout(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
            const TRespond& respond);
// GET /api/v1/session: the session's CSRF token and whether a password is set; with no password set, a
// client of this computer without a session gets one.
void Session(const TConsoleContext& context, const TWebRequest& request, const TCaller& caller,
             const TRespond& respond);

// The session cookie's name.
constexpr const char* kCookie = "qarn_session";
} // namespace SessionApi
