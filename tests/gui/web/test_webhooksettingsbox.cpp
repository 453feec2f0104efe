// The webhooks' box of the settings page on its own, offscreen: the URLs one per line with what is
// refused named, the secret shown only when asked and made anew only when confirmed, and the check
// that sends a test event to every URL written and tells each one's outcome.
#include "TestFolder.h"
#include "WebhookReceiver.h"
#include "core/alerts/WebhookSecret.h"
#include "gui/web/WebhookSettingsBox.h"
#include "gui/widgets/MessageBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>

class TestWebhookSettingsBox : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTestFolder> m_dir;
    std::unique_ptr<TWebhookSettingsBox> m_box;

    QString secretFile() const { return TWebhookSecret::FileIn(Path.Data); }
    QByteArray storedSecret() const {
        QFile file(secretFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    template <class W> W* child(const char* name) const {
        W* widget = m_box->findChild<W*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QLineEdit* secretField() const { return child<QLineEdit>("webhookSecret"); }
    QString status() const { return child<QLabel>("webhookStatus")->text(); }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<TTestFolder>();
        QVERIFY(m_dir->Made());
        MessageBoxSeam::Reset();
        MessageBoxSeam::SetUnattended(true);
        m_box = std::make_unique<TWebhookSettingsBox>(secretFile());
        m_box->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
    }
    void cleanup() {
        m_box.reset();
        m_dir.reset();
    }

    void theUrlsAreOneALineAndWhatIsRefusedIsNamed() {
        QSignalSpy changed(m_box.get(), &TWebhookSettingsBox::webhooksChanged);
        const QList<QUrl> urls = {QUrl(QStringLiteral("https://a.example/hook")),
                                  QUrl(QStringLiteral("http://127.0.0.1:9/x"))};
        m_box->SetWebhooks(urls);
        QCOMPARE(child<QPlainTextEdit>("webhookUrls")->toPlainText(),
                 QStringLiteral("https://a.example/hook\nhttp://127.0.0.1:9/x"));
        QCOMPARE(m_box->Webhooks(), urls);
        QVERIFY(!child<QLabel>("webhookRefused")->isVisible());

        QPlainTextEdit* edit = child<QPlainTextEdit>("webhookUrls");
        edit->setFocus();
        edit->moveCursor(QTextCursor::End);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("ftp://b.example/y"));
        QVERIFY(changed.size() > 0);
        QCOMPARE(m_box->Webhooks(), urls);
        QCOMPARE(m_box->Refused(), QStringList{QStringLiteral("ftp://b.example/y")});
        QVERIFY(child<QLabel>("webhookRefused")->isVisible());
        QVERIFY(child<QLabel>("webhookRefused")->text().contains(QStringLiteral("ftp://b.example/y")));
        const TAlertSettings settings = m_box->Settings();
        QCOMPARE(settings.Webhooks, urls);
        QCOMPARE(settings.SecretFile, secretFile());
    }

    // Nothing of the secret shows, nor is made, until "Показать секрет"; then it shows what the file
    // holds (made now, readable by the server's user alone); a second click hides it again.
    void theSecretShowsOnlyWhenAsked() {
        QVERIFY(!secretField()->isVisible());
        QVERIFY(secretField()->text().isEmpty());
        QVERIFY(!QFile::exists(secretFile()));

        QPushButton* show = child<QPushButton>("showSecret");
        QCOMPARE(show->text(), QStringLiteral("Показать секрет"));
        QTest::mouseClick(show, Qt::LeftButton);
        QVERIFY(secretField()->isVisible());
        QVERIFY(secretField()->isReadOnly());
        QCOMPARE(secretField()->text().toLatin1(), storedSecret());
        QCOMPARE(storedSecret().size(), 64);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(secretFile()).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);

        QCOMPARE(show->text(), QStringLiteral("Скрыть секрет"));
        QTest::mouseClick(show, Qt::LeftButton);
        QVERIFY(!secretField()->isVisible());
        QVERIFY(secretField()->text().isEmpty());
    }

    // "Создать новый секрет" asks first: No keeps the secret, Yes replaces it (shown at once when shown).
    void aNewSecretIsMadeOnlyWhenConfirmed() {
        QSignalSpy renewed(m_box.get(), &TWebhookSettingsBox::secretRenewed);
        QTest::mouseClick(child<QPushButton>("showSecret"), Qt::LeftButton);
        const QByteArray old = storedSecret();
        QVERIFY(!old.isEmpty());

        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        QTest::mouseClick(child<QPushButton>("renewSecret"), Qt::LeftButton);
        QCOMPARE(storedSecret(), old);
        QCOMPARE(renewed.size(), 0);

        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        QTest::mouseClick(child<QPushButton>("renewSecret"), Qt::LeftButton);
        QVERIFY(storedSecret() != old);
        QCOMPARE(storedSecret().size(), 64);
        QCOMPARE(secretField()->text().toLatin1(), storedSecret());
        QCOMPARE(renewed.size(), 1);
        QCOMPARE(MessageBoxSeam::Shown().size(), 2);
        QCOMPARE(MessageBoxSeam::Shown().first().kind, TBoxKind::Question);
    }

    // "Проверить" sends a test event, signed with the secret, to every URL written now: one that answers
    // is told delivered, one where nothing listens not delivered, with the reason.
    void theCheckTellsEachUrlsOutcome() {
        TWebhookReceiver receiver;
        QVERIFY(receiver.Listen());
        quint16 silentPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            silentPort = probe.serverPort();
        }
        const QString silent = QStringLiteral("http://127.0.0.1:%1/none").arg(silentPort);
        child<QPlainTextEdit>("webhookUrls")
            ->setPlainText(receiver.Url().toString() + QLatin1Char('\n') + silent);
        QTest::mouseClick(child<QPushButton>("checkWebhooks"), Qt::LeftButton);

        const QString answered = receiver.Url().toString() + QStringLiteral(": доставлено");
        const QString failed = silent + QStringLiteral(": не доставлено (");
        QTRY_VERIFY_WITH_TIMEOUT(status().contains(answered) && status().contains(failed), 30000);
        QCOMPARE(receiver.Delivered(), QStringList{QStringLiteral("test")});
        QVERIFY(receiver.Requests().first().SignedWith(storedSecret()));
        QCOMPARE(receiver.Requests().first().Json().value(QStringLiteral("text")).toString(),
                 QStringLiteral("Проверка оповещений"));
    }

    void aCheckWithoutUrlsSaysSo() {
        QTest::mouseClick(child<QPushButton>("checkWebhooks"), Qt::LeftButton);
        QCOMPARE(status(), QStringLiteral("Нет адресов для проверки."));
        QVERIFY(!QFile::exists(secretFile()));
    }
};

QTEST_MAIN(TestWebhookSettingsBox)
#include "test_webhooksettingsbox.moc"
