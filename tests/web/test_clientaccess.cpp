// Who may talk to the console and what a request may ask for: this computer by its loopback address and
// name, origins of the console's own, paths that name routes and never files, bearer tokens.
#include "web/ClientAccess.h"

#include <gtest/gtest.h>

namespace {
// RawPath stands for the path as it arrived; left empty it equals the decoded Path, so cases
// without percent signs need only one string.
TWebRequest Request(const QString& path, const QString& rawPath = {}) {
    TWebRequest request;
    request.Path = path;
    request.RawPath = rawPath.isEmpty() ? path : rawPath;
    return request;
}

// The path is always spool start, so only the headers and whether the connection is TLS vary.
TWebRequest WithHeaders(std::initializer_list<QPair<QByteArray, QByteArray>> headers, bool secure = false) {
    TWebRequest request = Request(QStringLiteral("/api/v1/spool/start"));
    request.Headers = headers;
    request.Secure = secure;
    return request;
}
} // namespace

TEST(ClientAccess, OnlyTheLoopbackAddressesOfThisComputerCount) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"::1", true},        {"::ffff:127.0.0.1", true},
        {"127.0.0.2", false}, {"127.1.0.1", false}, {"192.168.1.5", false},
        {"::", false},        {"0.0.0.0", false},   {"fe80::1", false},
    };
    for (const auto& [address, loopback] : cases)
        EXPECT_EQ(ClientAccess::IsLoopback(QHostAddress(QString::fromLatin1(address))), loopback) << address;
}

TEST(ClientAccess, TheHostMustNameThisComputerAndThePort) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:8631", true},     {"localhost:8631", true},         {"LOCALHOST:8631", true},
        {"[::1]:8631", true},         {"127.0.0.1:8632", false},        {"127.0.0.1", false},
        {"evil.example:8631", false}, {"127.0.0.1.nip.io:8631", false}, {"", false},
        {"127.0.0.1:8631/x", false},  {"user@127.0.0.1:8631", false},
    };
    for (const auto& [host, allowed] : cases)
        EXPECT_EQ(ClientAccess::NamesLoopback(QByteArray(host), 8631, false), allowed) << host;
    // With the third argument true and port 443, a host without a port is accepted.
    EXPECT_TRUE(ClientAccess::NamesLoopback("127.0.0.1", 443, true));
}

// No Origin passes. A sent one must match Host in scheme (as Secure says), name and port, with 443
// implied for https on either side. So a LAN address matching its own Host passes, while "null",
// an empty origin and a longer name that starts with the right one do not.
TEST(ClientAccess, AnOriginWhenSentMustBeTheConsolesOwn) {
    struct TCase {
        const char* origin; // nullptr: none sent
        const char* host;
        bool secure;
        bool allowed;
    } const cases[] = {
        {nullptr, "127.0.0.1:8631", false, true},
        {"http://127.0.0.1:8631", "127.0.0.1:8631", false, true},
        {"http://LOCALHOST:8631", "localhost:8631", false, true},
        {"http://192.168.1.5:8631", "192.168.1.5:8631", false, true},
        {"https://print.lab:443", "print.lab", true, true},
        {"https://print.lab", "print.lab:443", true, true},
        {"http://evil.example", "127.0.0.1:8631", false, false},
        {"http://127.0.0.1:8632", "127.0.0.1:8631", false, false},
        {"https://127.0.0.1:8631", "127.0.0.1:8631", false, false},
        {"http://127.0.0.1:8631", "127.0.0.1:8631", true, false},
        {"null", "127.0.0.1:8631", false, false},
        {"", "127.0.0.1:8631", false, false},
        {"http://127.0.0.1:8631", "", false, false},
        {"http://127.0.0.1:8631.evil.example", "127.0.0.1:8631", false, false},
    };
    // The Origin header is appended after Host, only when the case sends one.
    for (const TCase& c : cases) {
        TWebRequest request = WithHeaders({{"Host", c.host}}, c.secure);
        if (c.origin)
            request.Headers.append(qMakePair(QByteArray("Origin"), QByteArray(c.origin)));
        EXPECT_EQ(ClientAccess::OriginAllowed(request), c.allowed)
            << (c.origin ? c.origin : "(none)") << " on " << c.host;
    }
}

// Dot segments, doubled or trailing slashes, an empty path and one without a leading slash are
// refused. So are slashes or backslashes percent-encoded in the raw form, in either letter case:
// "/static/a%2Fb" is refused though it decodes to a plain-looking path.
TEST(ClientAccess, APathNamesARouteAndNeverAFile) {
    struct TCase {
        const char* path;
        const char* raw;
        bool clean;
    } const cases[] = {
        {"/", "/", true},
        {"/static/app.js", "/static/app.js", true},
        {"/api/v1/status", "/api/v1/status", true},
        {"/static/../index.html", "/static/../index.html", false},
        {"/static/..", "/static/..", false},
        {"/static/./app.js", "/static/./app.js", false},
        {"/static/../x", "/static/..%2Fx", false},
        {"/static/a/b", "/static/a%2Fb", false},
        {"/static/a/b", "/static/a%2fb", false},
        {"/static/a\\b", "/static/a%5Cb", false},
        {"/static//app.js", "/static//app.js", false},
        {"/static/", "/static/", false},
        {"", "", false},
        {"static/app.js", "static/app.js", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ClientAccess::CleanPath(Request(QString::fromLatin1(c.path), QString::fromLatin1(c.raw))),
                  c.clean)
            << c.raw;
    // A NUL in the decoded path, from "%00", is refused too.
    EXPECT_FALSE(ClientAccess::CleanPath(
        Request(QStringLiteral("/static/a") + QChar(0), QStringLiteral("/static/a%00"))));
}

// The scheme and the header name match in any letter case, and the spaces around the token are
// trimmed; another scheme, a bare "Bearer" or no header give an empty token.
TEST(ClientAccess, TheBearerTokenIsTakenFromAuthorization) {
    EXPECT_EQ(ClientAccess::BearerToken(WithHeaders({{"Authorization", "Bearer abc.DEF_123"}})),
              "abc.DEF_123");
    EXPECT_EQ(ClientAccess::BearerToken(WithHeaders({{"authorization", "bearer   xyz  "}})), "xyz");
    EXPECT_EQ(ClientAccess::BearerToken(WithHeaders({{"Authorization", "Basic dXNlcjpwYXNz"}})), "");
    EXPECT_EQ(ClientAccess::BearerToken(WithHeaders({{"Authorization", "Bearer"}})), "");
    EXPECT_EQ(ClientAccess::BearerToken(WithHeaders({})), "");
}
