// The console of the real server process, from outside: what is refused before any route (paths that
// lead nowhere, bodies above the limit, other computers while no password is set) and HTTPS.
#include "ConsoleProcess.h"
#include "HttpClient.h"

#include <QtTest>
#include <memory>

class TestConsoleGuard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
    }

    // No path leads outside the routes: "..", "." and encoded slashes are not found, with or without a
    // session.
    void pathsOutsideTheRoutesAreNotFound() {
        auto server = TConsoleProcess::Start();
        QVERIFY(server->WaitListening());
        const TBrowser browser = LogIn(server->Port(), kTestPassword);
        QVERIFY(!browser.Csrf.isEmpty());
        const QByteArray targets[] = {
            "/static/../index.html",
            "/static/..%2Findex.html",
            "/static/%2e%2e/index.html",
            "/static/%2E%2E%2Fapp.js",
            "/static%2Fapp.js",
            "/static/./app.js",
            "/static/app.js/..",
            "/api/v1/../v1/status",
            "/api/v1/status/..",
            "/..",
            "/static/nothing.js",
            "/static/app.js%00",
            "/static/..%5Capp.js",
            "/static/",
            "/index.html",
            "/static/web.qrc",
            "/etc/passwd",
            "/static/../../../../etc/passwd",
        };
        for (const QByteArray& target : targets) {
            for (const bool withSession : {false, true}) {
                THttpCall call = Call("GET", target);
                if (withSession)
                    call.Headers = {{"Cookie", browser.Cookie}};
                const THttpReply reply = Send(server->Port(), call);
                QVERIFY2(reply.Status == 404, target + ": " + Describe(reply));
            }
        }
        QCOMPARE(browser.Get("/static/app.js").Status, 200);
    }

    // Bodies above 64 KiB are refused, before they are read when their length is announced; the console
    // goes on answering.
    void bodiesAbove64KiBAreRefused() {
        auto server = TConsoleProcess::Start();
        QVERIFY(server->WaitListening());
        const TBrowser browser = LogIn(server->Port(), kTestPassword);
        QVERIFY(!browser.Csrf.isEmpty());
        const QByteArray big(10 * 1024 * 1024, 'x');
        const THttpReply login = Send(server->Port(), Call("POST", "/api/v1/login", {}, big));
        QVERIFY2(login.Status == 413, Describe(login));
        QCOMPARE(login.Header("Connection"), QByteArray("close"));
        const THttpReply action =
            Send(server->Port(), Call("POST", "/api/v1/spool/start",
                                      {{"Cookie", browser.Cookie}, {"X-CSRF-Token", browser.Csrf}},
                                      QByteArray(64 * 1024 + 1, ' ')));
        QVERIFY2(action.Status == 413, Describe(action));
        const THttpReply chunked =
            Send(server->Port(), Call("POST", "/api/v1/login", {{"Transfer-Encoding", "chunked"}}));
        QVERIFY2(chunked.Status == 411, Describe(chunked));
        // Within the limit, a body is read.
        const THttpReply fits =
            Send(server->Port(), Call("POST", "/api/v1/spool/stop",
                                      {{"Cookie", browser.Cookie}, {"X-CSRF-Token", browser.Csrf}},
                                      "{}" + QByteArray(60 * 1024, ' ')));
        QVERIFY2(fits.Status == 200, Describe(fits));
        QCOMPARE(browser.Get("/api/v1/status").Status, 200);
    }

    // With no password set only this computer is served, by its loopback address and name, and the log
    // says so.
    void withoutAPasswordOnlyThisComputerIsServed() {
        auto server = TConsoleProcess::Start(QString());
        QVERIFY(server->WaitListening());
        QTRY_VERIFY(server->LogTexts().contains(
            QStringLiteral("Веб-консоль: пароль не задан, подключиться можно только с этого компьютера "
                           "(пароль задаётся на странице "
                           "«Веб-консоль» или qarnserver --web-password)")));
        const QHostAddress second(QStringLiteral("127.0.0.2"));
        for (const QByteArray target : {"/", "/metrics", "/api/v1/session", "/static/app.js"}) {
            const THttpReply refused = server->Get(target, second);
            QVERIFY2(refused.Status == 403, target + ": " + Describe(refused));
            const THttpReply served = server->Get(target, QHostAddress(QHostAddress::LocalHost));
            QVERIFY2(served.Status == 200, target + ": " + Describe(served));
        }
        const THttpReply session = server->Get("/api/v1/session");
        QCOMPARE(session.Json().value(QStringLiteral("loopback_only")).toBool(), true);
        QCOMPARE(session.Json().value(QStringLiteral("password_set")).toBool(), false);
        QVERIFY(session.Header("Set-Cookie").startsWith("qarn_session="));
        // A foreign name that leads here (DNS rebinding) is refused.
        const THttpReply rebound =
            Send(server->Port(), Call("GET", "/api/v1/session",
                                      {{"Host", "evil.example:" + QByteArray::number(server->Port())}}));
        QCOMPARE(rebound.Status, 403);
        const THttpReply localhost =
            Send(server->Port(),
                 Call("GET", "/metrics", {{"Host", "localhost:" + QByteArray::number(server->Port())}}));
        QCOMPARE(localhost.Status, 200);
    }

    // With a certificate and a key the console speaks HTTPS only, its cookie is Secure, and a body
    // above the limit is refused there too.
    void withACertificateTheConsoleSpeaksHttps() {
        QTemporaryDir keys;
        const QString certificate = keys.filePath(QStringLiteral("cert.pem"));
        const QString key = keys.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setStandardErrorFile(QProcess::nullDevice());
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            QSKIP("openssl cannot make a certificate here");
        auto server = std::make_unique<TConsoleProcess>(
            TestPasswordHash(), QStringList{},
            QStringLiteral("Certificate=%1\r\nKey=%2\r\n").arg(certificate, key));
        QVERIFY(server->WaitListening());
        THttpCall login = Call("POST", "/api/v1/login", {}, PasswordBody(kTestPassword));
        login.Tls = true;
        const THttpReply session = Send(server->Port(), login);
        QVERIFY2(session.Status == 200, Describe(session));
        QVERIFY(session.Header("Set-Cookie").endsWith("; Secure"));
        THttpCall metrics = Call("GET", "/metrics");
        metrics.Tls = true;
        QCOMPARE(Send(server->Port(), metrics).Status, 200);
        THttpCall big = Call("POST", "/api/v1/login", {}, QByteArray(1024 * 1024, 'x'));
        big.Tls = true;
        QCOMPARE(Send(server->Port(), big).Status, 413);
        // Plain HTTP gets no answer.
        QCOMPARE(Send(server->Port(), Call("GET", "/metrics"), 3000).Status, 0);
    }
};

QTEST_GUILESS_MAIN(TestConsoleGuard)
#include "test_consoleguard.moc"
