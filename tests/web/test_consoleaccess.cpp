// The console of the real server process, from outside: who is answered without a session, the login
// and its slowing down, the CSRF token and the origin of a state-changing request, API tokens.
#include "ConsoleProcess.h"
#include "HttpClient.h"
#include "web/ApiRoutes.h"
#include "web/ApiTokens.h"

#include <QtTest>
#include <memory>

// Each test starts a server process of its own through TConsoleProcess::Start, so sessions, login
// waits and log lines never carry over between tests.
class TestConsoleAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // CUPS_SERVER comes from the ctest fixture that runs the private scheduler; failing here
        // stops the whole suite at once instead of test by test.
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
    }

    // Without a session only the metrics, the pages and the login are answered.
    void withoutASessionOnlyPagesMetricsAndLoginAnswer() {
        auto server = TConsoleProcess::Start();
        QVERIFY(server->WaitListening());
        // Every declared route, sent with its own method and no cookie or token, must ask for a
        // session; login is skipped, being the route that answers without one.
        for (const TRoute& route : ApiRoutes()) {
            if (route.Path == QStringLiteral("/api/v1/login"))
                continue;
            const THttpReply reply = Send(server->Port(), Call(route.Method, route.Path.toLatin1()));
            QVERIFY2(reply.Status == 401, route.Path.toLatin1() + ": " + Describe(reply));
        }
        // An API path that is no route asks for a session first, too.
        QCOMPARE(server->Get("/api/v1/nothing").Status, 401);
        for (const QByteArray target : {"/metrics", "/", "/login", "/static/app.js", "/static/login.js"}) {
            const THttpReply reply = server->Get(target);
            QVERIFY2(reply.Status == 200, target + ": " + Describe(reply));
            QVERIFY(reply.Header("Content-Security-Policy").contains("default-src 'self'"));
            QCOMPARE(reply.Header("X-Content-Type-Options"), QByteArray("nosniff"));
            QCOMPARE(reply.Header("Referrer-Policy"), QByteArray("no-referrer"));
        }
        QVERIFY(server->Get("/").Header("Content-Type").startsWith("text/html"));
        // A first wrong password on a fresh server is a plain 401, not yet slowed.
        const THttpReply wrong =
            Send(server->Port(), Call("POST", "/api/v1/login", {}, PasswordBody("nope")));
        QCOMPARE(wrong.Status, 401);
    }

    // The right password gives a session cookie and a CSRF token; wrong ones are slowed and logged.
    void loginGivesACookieAndWrongPasswordsAreSlowed() {
        auto server = TConsoleProcess::Start();
        QVERIFY(server->WaitListening());
        const THttpCall wrong = Call("POST", "/api/v1/login", {}, PasswordBody("wrong-one"));
        // The first failure starts a 1 s wait, so the same call repeated at once is answered 429
        // with Retry-After 1.
        QCOMPARE(Send(server->Port(), wrong).Status, 401);
        const THttpReply slowed = Send(server->Port(), wrong);
        QVERIFY2(slowed.Status == 429, Describe(slowed));
        QCOMPARE(slowed.Header("Retry-After"), QByteArray("1"));
        QVERIFY(server->LogTexts().contains(QStringLiteral(
            "Веб-консоль: неверный пароль, следующая попытка не раньше чем через 1 с (веб: 127.0.0.1)")));
        // Once the wait is over the password is checked again, and the next wait is twice as long: even
        // the right password waits for it.
        QTest::qWait(1100);
        // After 1100 ms the 1 s wait has run out with a margin; this failure is checked again and
        // starts a 2 s wait.
        QCOMPARE(Send(server->Port(), wrong).Status, 401);
        QVERIFY(server->LogTexts().contains(QStringLiteral(
            "Веб-консоль: неверный пароль, следующая попытка не раньше чем через 2 с (веб: 127.0.0.1)")));
        // Still inside the 2 s wait, so even the right password gets 429.
        const THttpReply waiting =
            Send(server->Port(), Call("POST", "/api/v1/login", {}, PasswordBody(kTestPassword)));
        QVERIFY2(waiting.Status == 429, Describe(waiting));
        QVERIFY(waiting.Header("Retry-After").toInt() >= 1);

        // Waits the announced seconds plus 100 ms before trying again.
        QTest::qWait(waiting.Header("Retry-After").toInt() * 1000 + 100);
        const THttpReply login =
            Send(server->Port(), Call("POST", "/api/v1/login", {}, PasswordBody(kTestPassword)));
        QVERIFY2(login.Status == 200, Describe(login));
        const QByteArray cookie = login.Header("Set-Cookie");
        // The cookie must be HttpOnly, SameSite=Strict and for the whole site, with no Secure flag
        // on this plain-HTTP connection.
        QVERIFY2(cookie.startsWith("qarn_session=") && cookie.contains("; HttpOnly") &&
                     cookie.contains("; SameSite=Strict") && cookie.contains("; Path=/") &&
                     !cookie.contains("Secure"),
                 cookie);
        const QString csrf = login.Json().value(QStringLiteral("csrf")).toString();
        QCOMPARE(csrf.size(), 43);
        QCOMPARE(login.Json().value(QStringLiteral("expires_in")).toInt(), 43200);
        // The log line may come after the answer, so it is polled.
        QTRY_VERIFY(server->LogTexts().contains(QStringLiteral("Веб-консоль: вход (веб: 127.0.0.1)")));

        // Only the cookie's name=value part is sent back, as a browser would.
        TBrowser browser{cookie.split(';').first(), csrf.toLatin1(), server->Port()};
        const THttpReply session = browser.Get("/api/v1/session");
        QCOMPARE(session.Status, 200);
        // The session route hands out the same CSRF token as the login did.
        QCOMPARE(session.Json().value(QStringLiteral("csrf")).toString(), csrf);
        QCOMPARE(session.Json().value(QStringLiteral("password_set")).toBool(), true);
        QCOMPARE(browser.Get("/api/v1/status").Status, 200);
        // A GET answer carries its ETag and a question with it is answered 304.
        const THttpReply status = browser.Get("/api/v1/queue");
        QVERIFY(!status.Header("ETag").isEmpty());
        QCOMPARE(status.Header("Cache-Control"), QByteArray("no-store"));
        // Sending the same ETag back while the queue is unchanged gives 304 with an empty body.
        THttpCall again = Call("GET", "/api/v1/queue",
                               {{"Cookie", browser.Cookie}, {"If-None-Match", status.Header("ETag")}});
        const THttpReply unchanged = Send(server->Port(), again);
        QCOMPARE(unchanged.Status, 304);
        QCOMPARE(unchanged.Body, QByteArray());

        // After logout the old cookie opens nothing.
        QCOMPARE(browser.Post("/api/v1/logout").Status, 204);
        QCOMPARE(browser.Get("/api/v1/status").Status, 401);
    }

    // A state-changing request carries the session's CSRF token and, when it names an origin, the
    // console's own; a GET does not change anything.
    void stateChangesNeedTheCsrfTokenAndTheConsolesOrigin() {
        auto server = TConsoleProcess::Start();
        QVERIFY(server->WaitListening());
        const TBrowser browser = LogIn(server->Port(), kTestPassword);
        QVERIFY(!browser.Csrf.isEmpty());
        const QByteArray own = "http://127.0.0.1:" + QByteArray::number(server->Port());
        QByteArray wrongCsrf = browser.Csrf;
        // Changing the first character gives a token of the same length that differs in one place:
        // 'A' becomes 'B', anything else becomes 'A'.
        wrongCsrf[0] = wrongCsrf[0] == 'A' ? 'B' : 'A';
        // Each case is a POST to spool/stop; only the two with the right token and no foreign
        // Origin pass, and without a cookie the answer is 401 even with a token and the own
        // Origin.
        struct TCase {
            const char* name;
            QList<QPair<QByteArray, QByteArray>> headers;
            int status;
        } const cases[] = {
            {"no token", {{"Cookie", browser.Cookie}}, 403},
            {"a wrong token", {{"Cookie", browser.Cookie}, {"X-CSRF-Token", wrongCsrf}}, 403},
            {"a foreign origin",
             {{"Cookie", browser.Cookie}, {"X-CSRF-Token", browser.Csrf}, {"Origin", "http://evil.example"}},
             403},
            {"another port",
             {{"Cookie", browser.Cookie}, {"X-CSRF-Token", browser.Csrf}, {"Origin", "http://127.0.0.1:1"}},
             403},
            {"token, no origin", {{"Cookie", browser.Cookie}, {"X-CSRF-Token", browser.Csrf}}, 200},
            {"token and own origin",
             {{"Cookie", browser.Cookie}, {"X-CSRF-Token", browser.Csrf}, {"Origin", own}},
             200},
            {"no session", {{"X-CSRF-Token", browser.Csrf}, {"Origin", own}}, 401},
        };
        for (const TCase& c : cases) {
            const THttpReply reply =
                Send(server->Port(), Call("POST", "/api/v1/spool/stop", c.headers, "{}"));
            QVERIFY2(reply.Status == c.status, c.name + QByteArray(": ") + Describe(reply));
        }
        // Exactly two stop lines: the refused calls leave nothing in the log.
        QCOMPARE(server->LogTexts().count(QStringLiteral("Веб-консоль: СТОП (веб: 127.0.0.1)")), 2);
        // A route answers only its own method: GET on a POST route is 405 with POST in Allow, and
        // POST on a GET route is 405 too.
        const THttpReply get = browser.Get("/api/v1/spool/stop");
        QCOMPARE(get.Status, 405);
        QCOMPARE(get.Header("Allow"), QByteArray("POST"));
        QCOMPARE(browser.Post("/api/v1/status").Status, 405);
    }

    // An API token works without a CSRF token; a wrong one is refused, whatever else is sent.
    void aBearerTokenWorksWithoutCsrf() {
        // Both tokens' records are given to the server, the right one second, so the check must
        // look past the first record.
        const ApiTokens::TNewToken token = ApiTokens::Make(QDate::currentDate());
        const ApiTokens::TNewToken other = ApiTokens::Make(QDate::currentDate());
        auto server = TConsoleProcess::Start(TestPasswordHash(), {other.Record, token.Record});
        QVERIFY(server->WaitListening());
        const QByteArray bearer = "Bearer " + token.Token.toLatin1();
        // No cookie and no CSRF token: the bearer token alone is enough for a state change.
        const THttpReply stop =
            Send(server->Port(), Call("POST", "/api/v1/spool/stop", {{"Authorization", bearer}}, "{}"));
        QVERIFY2(stop.Status == 200, Describe(stop));
        QCOMPARE(Send(server->Port(), Call("GET", "/api/v1/printers", {{"Authorization", bearer}})).Status,
                 200);
        // With a token, the session answer still reports that a password is set.
        const THttpReply session =
            Send(server->Port(), Call("GET", "/api/v1/session", {{"Authorization", bearer}}));
        QCOMPARE(session.Json().value(QStringLiteral("password_set")).toBool(), true);
        // Refused: the token's first 42 characters, the stored record in place of the token, an
        // empty bearer, and the right token under the Basic scheme.
        for (const QByteArray& wrong : {QByteArray("Bearer ") + token.Token.left(42).toLatin1(),
                                        QByteArray("Bearer ") + token.Record.toLatin1(),
                                        QByteArray("Bearer "), QByteArray("Basic ") + token.Token.toLatin1()})
            QCOMPARE(
                Send(server->Port(), Call("POST", "/api/v1/spool/stop", {{"Authorization", wrong}}, "{}"))
                    .Status,
                401);
        // A token from a foreign page is refused all the same.
        QCOMPARE(
            Send(server->Port(), Call("POST", "/api/v1/spool/stop",
                                      {{"Authorization", bearer}, {"Origin", "http://evil.example"}}, "{}"))
                .Status,
            403);
    }
};

// QtTest's main, without a GUI platform.
QTEST_GUILESS_MAIN(TestConsoleAccess)
#include "test_consoleaccess.moc"
