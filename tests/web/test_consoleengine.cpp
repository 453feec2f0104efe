// The console of the real server process on its engine: the queue and the state as the engine reports
// them, an order action carried out and logged, the metrics of a real print through the private
// scheduler, and "qarnserver --web-password" storing only a hash.
#include "ConsoleProcess.h"
#include "CupsJobs.h"
#include "HttpClient.h"
#include "OrderFiles.h"
#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "web/PasswordHash.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>

namespace {
// The body the order-action route reads, {"order": order, "action": action}, as indented JSON.
QByteArray OrderAction(const QString& order, const QString& action) {
    return QJsonDocument(QJsonObject{{QStringLiteral("order"), order}, {QStringLiteral("action"), action}})
        .toJson();
}

// The first order of that name in the queue answer's "orders" array, or an empty object when there
// is none, so later lookups give empty values and the check using them fails plainly.
QJsonObject OrderNamed(const QJsonObject& queue, const QString& name) {
    for (const QJsonValue& order : queue.value(QStringLiteral("orders")).toArray())
        if (order.toObject().value(QStringLiteral("name")).toString() == name)
            return order.toObject();
    return {};
}
} // namespace

// Each test runs its own server process, or for the password test the server binary once per
// input; m_run keeps one run's order names apart from another's.
class TestConsoleEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        // init runs before every test: a fresh eight-character prefix from a random UUID marks
        // this test's orders, so the scheduler's jobs and the history search find only them.
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    }

    // An order dropped into ToPrint shows in the status and the queue; "hold" holds it, and the log
    // names the console's client.
    void anOrderShowsAndIsHeldFromTheConsole() {
        // Built directly, not through Start, so no password hash is given and OpenSession gets a
        // session for this computer without logging in.
        TConsoleProcess server;
        QVERIFY(server.WaitListening());
        const TBrowser browser = OpenSession(server.Port());
        QVERIFY(!browser.Csrf.isEmpty());
        // No format of that name: the order waits, and stays.
        const QString order = m_run + QStringLiteral("-hold");
        // The format named in the settings has no format files in this folder, so both pictures
        // wait.
        QVERIFY(AddOrderPicture(server.ToPrint(), order, QStringLiteral("1.bmp"), Qt::red,
                                QStringLiteral("нет")));
        QVERIFY(AddOrderPicture(server.ToPrint(), order, QStringLiteral("2.bmp"), Qt::blue,
                                QStringLiteral("нет")));
        // Pictures are counted under "waiting" and orders under "orders": two pictures of one
        // order give 2 and 1.
        QTRY_COMPARE_WITH_TIMEOUT(
            browser.Get("/api/v1/status").Json().value(QStringLiteral("waiting")).toInt(), 2, 15000);
        const QJsonObject status = browser.Get("/api/v1/status").Json();
        QCOMPARE(status.value(QStringLiteral("orders")).toInt(), 1);
        QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        QCOMPARE(status.value(QStringLiteral("state_text")).toString(), QStringLiteral("ОСТАНОВЛЕН"));
        // Its pictures are quiet a second after the queue first saw them: until then they show as being
        // written.
        const auto firstReason = [&] {
            // Reads the first picture's reason in this order; any missing level yields an empty
            // string, which the retry below treats as not yet.
            return OrderNamed(browser.Get("/api/v1/queue").Json(), order)
                .value(QStringLiteral("items"))
                .toArray()
                .at(0)
                .toObject()
                .value(QStringLiteral("reason"))
                .toString();
        };
        // Up to 10 s for the quiet second to pass and for the reason to become the missing-format
        // one.
        QTRY_COMPARE_WITH_TIMEOUT(firstReason(), QStringLiteral("формат не найден"), 10000);
        const QJsonObject waiting = OrderNamed(browser.Get("/api/v1/queue").Json(), order);
        QCOMPARE(waiting.value(QStringLiteral("pictures")).toInt(), 2);
        QCOMPARE(waiting.value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
        const QJsonArray items = waiting.value(QStringLiteral("items")).toArray();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("reason")).toString(),
                 QStringLiteral("формат не найден"));
        QCOMPARE(items.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("BMP"));

        const THttpReply hold =
            browser.Post("/api/v1/orders/action", OrderAction(order, QStringLiteral("hold")));
        QVERIFY2(hold.Status == 200, hold.Body);
        // The state changes only once the engine has carried out the hold, so it is polled for up
        // to 15 s.
        QTRY_COMPARE_WITH_TIMEOUT(
            OrderNamed(browser.Get("/api/v1/queue").Json(), order).value(QStringLiteral("state")).toString(),
            QStringLiteral("held"), 15000);
        // The console's own line, naming the client's address, must be there as soon as the 200
        // came; the engine's line about the held order may come later and is polled.
        const QString logged = QStringLiteral("Веб-консоль: отложить заказ %1 (веб: 127.0.0.1)").arg(order);
        QVERIFY(server.LogTexts().contains(logged));
        QTRY_VERIFY(server.LogTexts().contains(QStringLiteral("Заказ %1 отложен").arg(order)));
        // The console's own log page has the lines too, with their time stamps.
        const QJsonArray lines =
            browser.Get("/api/v1/log?lines=20").Json().value(QStringLiteral("lines")).toArray();
        // Lines from the log route carry their time stamps in front, so the match is on each
        // line's end.
        QVERIFY(std::any_of(lines.begin(), lines.end(),
                            [&logged](const QJsonValue& line) { return line.toString().endsWith(logged); }));
        // An order the queue does not know, an action that is none: refused, nothing logged.
        QCOMPARE(
            browser.Post("/api/v1/orders/action", OrderAction(QStringLiteral(".."), QStringLiteral("delete")))
                .Status,
            400);
        // A well-formed name the queue does not know is 404, unlike the 400 for "..".
        QCOMPARE(browser
                     .Post("/api/v1/orders/action",
                           OrderAction(QStringLiteral("nothing"), QStringLiteral("delete")))
                     .Status,
                 404);
        QCOMPARE(browser.Post("/api/v1/orders/action", OrderAction(order, QStringLiteral("burn"))).Status,
                 400);
        QCOMPARE(browser.Post("/api/v1/orders/action", "not json").Status, 400);
        // The refused deletes left the order's picture in place.
        QVERIFY(QFileInfo::exists(server.ToPrint() + order + QStringLiteral("/1.bmp")));
        // A SIGTERM stop must end with exit code 0; -1 would mean the server did not end in time.
        QCOMPARE(server.Stop(), 0);
    }

    // A picture printed through the private scheduler: the metrics count its job and parse as
    // Prometheus text, the history and statistics show it.
    void metricsCountARealPrint() {
        TConsoleProcess server;
        const QString root = server.Folder() + QStringLiteral("Data/Formats/");
        // A format 10x15, 152 by 102 mm, with printer Photo_Alpha ticked, written into the
        // server's Data/Formats before waiting for it to listen.
        QCOMPARE(CreateFormatFiles(root, QStringLiteral("10x15"), 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(root, QStringLiteral("10x15"), QStringLiteral("Photo_Alpha"), true);
        QVERIFY(server.WaitListening());
        const QString order = m_run + QStringLiteral("-print");
        QVERIFY(AddOrderPicture(server.ToPrint(), order, QStringLiteral("p.bmp"), Qt::green,
                                QStringLiteral("10x15")));
        // The print counts as done once a scheduler job carries the run prefix and the order's
        // folder has left ToPrint; this waits up to 60 s.
        QTRY_VERIFY_WITH_TIMEOUT(!JobsNamed(m_run).isEmpty() && !QFileInfo::exists(server.ToPrint() + order),
                                 60000);

        QString text;
        // Keeps the last metrics text in text for the format checks below; the counters may lag
        // the job, so they are polled for up to 30 s.
        const auto printed = [&server, &text] {
            text = QString::fromUtf8(server.Get("/metrics").Body);
            return text.contains(QStringLiteral(
                       "qarn_jobs_sent_total{printer=\"Photo_Alpha\",format=\"10x15\"} 1\n")) &&
                   text.contains(QStringLiteral("qarn_pictures_waiting 0\n"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(printed(), 30000);
        const THttpReply metrics = server.Get("/metrics");
        QVERIFY(metrics.Header("Content-Type").startsWith("text/plain; version=0.0.4"));
        // Every line a comment or a sample of a family declared before it.
        const QRegularExpression sample(
            QStringLiteral("^([a-zA-Z_:][a-zA-Z0-9_:]*)(\\{([a-zA-Z_][a-zA-Z0-9_]*=\"([^\"\\\\\\n]|\\\\.)*\","
                           "?)*\\})? (-?[0-9.eE+]+)$"));
        // A sample is a metric name, optional labels whose values may hold escaped characters, one
        // space, and a number such as 1, -2.5 or 1e+3; a comment is a HELP or TYPE line naming a
        // metric.
        const QRegularExpression comment(QStringLiteral("^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) .+$"));
        QStringList typed;
        // typed grows line by line, so each sample must come after a TYPE line of exactly its own
        // name: "qarn_jobs_sent_total{…} 1" needs "# TYPE qarn_jobs_sent_total …" above it, while
        // HELP lines add nothing.
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (const QRegularExpressionMatch match = comment.match(line); match.hasMatch()) {
                if (match.captured(1) == QStringLiteral("TYPE"))
                    typed << match.captured(2);
                continue;
            }
            const QRegularExpressionMatch match = sample.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            QVERIFY2(typed.contains(match.captured(1)), qPrintable(line));
        }
        QVERIFY(text.contains(QStringLiteral("qarn_state{state=\"running\"} 1\n")));
        QVERIFY(text.contains(
            QStringLiteral("qarn_jobs_failed_total{printer=\"Photo_Alpha\",format=\"10x15\"} 0\n")));
        // After a print, the seconds since the last one appear as a whole number.
        QVERIFY(QRegularExpression(QStringLiteral("\nqarn_seconds_since_last_print [0-9]+\n"))
                    .match(text)
                    .hasMatch());

        const TBrowser browser = OpenSession(server.Port());
        // The history search by run prefix must find exactly this test's one print.
        const QJsonArray rows = browser.Get("/api/v1/history?q=" + m_run.toLatin1())
                                    .Json()
                                    .value(QStringLiteral("rows"))
                                    .toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("printer")).toString(),
                 QStringLiteral("Photo_Alpha"));
        const QJsonObject today =
            browser.Get("/api/v1/status").Json().value(QStringLiteral("today")).toObject();
        QCOMPARE(today.value(QStringLiteral("pictures")).toInt(), 1);
        const QJsonObject stats = browser.Get("/api/v1/statistics").Json();
        QCOMPARE(stats.value(QStringLiteral("total")).toObject().value(QStringLiteral("copies")).toInt(), 1);
        // A "from" value the route does not accept is answered 400.
        QCOMPARE(browser.Get("/api/v1/history?from=16.12.2026").Status, 400);
        QCOMPARE(server.Stop(), 0);
    }

    // "qarnserver --web-password" reads the password from its standard input and stores only a hash
    // that verifies it; a password too short is refused and the stored one stays.
    void webPasswordStoresOnlyAHash() {
        // No TConsoleProcess here: the binary runs once per input in a folder whose QarnServer.ini
        // starts with a single [Main] key, which must survive.
        QTemporaryDir folder;
        QTemporaryDir home;
        QFile settings(folder.filePath(QStringLiteral("QarnServer.ini")));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\r\nPriority=1\r\n");
        settings.close();
        // Each run removes the display variables, points HOME at a temporary folder, writes the
        // input and closes stdin so the program sees its end; it returns -1 if the program does
        // not finish in 30 s.
        const auto run = [&](const QByteArray& input) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(name));
            env.insert(QStringLiteral("HOME"), home.path());
            process.setProcessEnvironment(env);
            process.setWorkingDirectory(folder.path());
            process.start(QStringLiteral(QARN_SERVER_BINARY), {QStringLiteral("--web-password")});
            process.write(input);
            process.closeWriteChannel();
            if (!process.waitForFinished(30000))
                return -1;
            return process.exitCode();
        };
        // Non-ASCII letters, spaces and a digit, sent as one UTF-8 line.
        const QString password = QStringLiteral("Пароль консоли 7");
        QCOMPARE(run(password.toUtf8() + "\n"), 0);
        const TIniFile ini(settings.fileName());
        const QString stored =
            ini.ReadString(QStringLiteral("Web"), QStringLiteral("PasswordHash"), QString());
        QVERIFY(stored.startsWith(QStringLiteral("pbkdf2-sha256$")));
        QVERIFY(PasswordHash::Verify(password, stored));
        QVERIFY(!PasswordHash::Verify(QStringLiteral("Пароль консоли 8"), stored));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(!QString::fromUtf8(settings.readAll()).contains(password));
        settings.close();
        // The other keys are kept.
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Priority"), QString()),
                 QStringLiteral("1"));

        // A password too short, or no input at all, exits 1 and leaves the stored hash as it was.
        QCOMPARE(run("short\n"), 1);
        QCOMPARE(run(""), 1);
        QCOMPARE(ini.ReadString(QStringLiteral("Web"), QStringLiteral("PasswordHash"), QString()), stored);
        // A line ended the Windows way is the same password.
        QCOMPARE(run(password.toUtf8() + "\r\n"), 0);
        QVERIFY(PasswordHash::Verify(
            password, ini.ReadString(QStringLiteral("Web"), QStringLiteral("PasswordHash"), QString())));
    }

private:
    // Set anew by init before each test.
    QString m_run;
};

QTEST_GUILESS_MAIN(TestConsoleEngine)
#include "test_consoleengine.moc"
