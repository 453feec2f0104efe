// The webhooks' settings: which URLs are taken from [Web] Webhooks, what is written back, and the shared
// secret kept in Data/WebhookSecret with mode 0600, never in the settings file.
#include "TestFolder.h"
#include "core/alerts/AlertSettings.h"
#include "core/alerts/WebhookSecret.h"
#include "core/files/IniFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The file's permission bits; -1 when it cannot be looked at.
int ModeOf(const QString& file) {
    struct stat status {};
    return ::lstat(QFile::encodeName(file).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}
} // namespace

class TestAlertSettings : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
    }

    void onlyHttpAndHttpsUrlsAreTaken_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("none") << QString() << QStringList() << QStringList();
        QTest::newRow("two, spaces and line breaks")
            << QStringLiteral("  https://a.example/hook \n\thttp://10.0.0.5:8080/x?t=1  ")
            << QStringList{QStringLiteral("https://a.example/hook"),
                           QStringLiteral("http://10.0.0.5:8080/x?t=1")}
            << QStringList();
        QTest::newRow("other schemes and no host")
            << QStringLiteral(
                   "ftp://a.example/x file:///etc/passwd https:///nohost javascript:alert(1) a.example/x "
                   "HTTPS://B.example/y")
            << QStringList{QStringLiteral("https://b.example/y")}
            << QStringList{QStringLiteral("ftp://a.example/x"), QStringLiteral("file:///etc/passwd"),
                           QStringLiteral("https:///nohost"), QStringLiteral("javascript:alert(1)"),
                           QStringLiteral("a.example/x")};
        QTest::newRow("the same twice") << QStringLiteral("http://h/x http://h/x")
                                        << QStringList{QStringLiteral("http://h/x")} << QStringList();
    }
    void onlyHttpAndHttpsUrlsAreTaken() {
        QFETCH(QString, text);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, refused);
        QStringList refusedNow;
        QStringList takenNow;
        for (const QUrl& url : ParseWebhooks(text, &refusedNow))
            takenNow << url.toString();
        QCOMPARE(takenNow, taken);
        QCOMPARE(refusedNow, refused);
    }

    // Written and read back through the settings file, which keeps its other lines and holds no secret.
    void theUrlsAreKeptInTheSettingsFile() {
        const QString file = Path.CFGFileName;
        TIniFile(file).WriteString(QStringLiteral("Main"), QStringLiteral("TestPrint"), QStringLiteral("1"));
        const QList<QUrl> urls = {QUrl(QStringLiteral("https://a.example/hook")),
                                  QUrl(QStringLiteral("http://127.0.0.1:9000/x"))};
        WriteWebhooks(file, urls);
        QCOMPARE(TIniFile(file).ReadString(QStringLiteral("Web"), QStringLiteral("Webhooks"), QString()),
                 QStringLiteral("https://a.example/hook http://127.0.0.1:9000/x"));
        const TAlertSettings settings = ReadAlertSettings(file, Path.Data);
        QCOMPARE(settings.Webhooks, urls);
        QVERIFY(settings.Refused.isEmpty());
        QCOMPARE(settings.SecretFile, Path.Data + QStringLiteral("WebhookSecret"));
        QCOMPARE(TIniFile(file).ReadString(QStringLiteral("Main"), QStringLiteral("TestPrint"), QString()),
                 QStringLiteral("1"));

        const QByteArray secret = TWebhookSecret(settings.SecretFile).ReadOrCreate();
        QFile ini(file);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains(secret));

        WriteWebhooks(file, {});
        QVERIFY(!TIniFile(file).ValueExists(QStringLiteral("Web"), QStringLiteral("Webhooks")));
        QVERIFY(ReadAlertSettings(file, Path.Data).Webhooks.isEmpty());
        // More than a line of the file gives back whole is refused, not cut.
        QList<QUrl> many;
        for (int i = 0; i < 100; ++i)
            many << QUrl(QStringLiteral("https://receiver-%1.example/hook/with/a/long/path").arg(i));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, WriteWebhooks(file, many));
    }

    // Made on first need: 32 random bytes as hex, mode 0600, the same on every read; a new one replaces
    // it with the same mode.
    void theSecretIsMadeOnceReadableByTheServerAlone() {
        const QString file = TWebhookSecret::FileIn(Path.Data);
        QVERIFY(!QFile::exists(file));
        const mode_t umask = ::umask(0); // even with nothing masked, nobody else may read it
        const QByteArray secret = TWebhookSecret(file).ReadOrCreate();
        ::umask(umask);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                     .match(QString::fromLatin1(secret))
                     .hasMatch(),
                 "not 64 hexadecimal digits");
        QCOMPARE(ModeOf(file), 0600);
        QCOMPARE(TWebhookSecret(file).ReadOrCreate(), secret);

        const QByteArray renewed = TWebhookSecret(file).Renew();
        QVERIFY(renewed != secret);
        QCOMPARE(renewed.size(), 64);
        QCOMPARE(TWebhookSecret(file).ReadOrCreate(), renewed);
        QCOMPARE(ModeOf(file), 0600);
        // Nothing is left beside it.
        QCOMPARE(QDir(Path.Data).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("WebhookSecret")});
    }

    // A link in place of the file is not followed: what it points to is never read as the secret.
    void aLinkInPlaceOfTheSecretIsRefused() {
        const QString target = m_dir->Root() + QStringLiteral("/elsewhere");
        QFile other(target);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not the secret\n");
        other.close();
        const QString file = TWebhookSecret::FileIn(Path.Data);
        QVERIFY(QFile::link(target, file));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TWebhookSecret(file).ReadOrCreate());
    }
};

QTEST_GUILESS_MAIN(TestAlertSettings)
#include "test_alertsettings.moc"
