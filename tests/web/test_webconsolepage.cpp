// The window's page "Веб-консоль": its settings shown and told, the password set (only its hash
// stored), tokens made (shown once, stored hashed) and deleted, the notice while no password is set.
#include "core/system/AppSettings.h"
#include "core/system/Path.h"
#include "gui/web/WebConsoleDialogs.h"
#include "gui/web/WebConsolePage.h"
#include "gui/widgets/MessageBox.h"
#include "web/ApiTokens.h"
#include "web/PasswordHash.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

class TestWebConsolePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test gets a fresh temporary directory that Path is rebuilt on, so
    // LoadWebSettings(Path.CFGFileName) reads only what that test's page wrote. Both seams are
    // reset and put in unattended mode, and their answers come from the QueuePassword and
    // QueueAnswer calls made in the tests.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        Path.Build(m_dir->path());
        WebConsoleDialogsSeam::Reset();
        WebConsoleDialogsSeam::SetUnattended(true);
        MessageBoxSeam::Reset();
        MessageBoxSeam::SetUnattended(true);
    }
    // The seams are reset again so that answers queued but not used by one test cannot reach the
    // next one.
    void cleanup() {
        WebConsoleDialogsSeam::Reset();
        MessageBoxSeam::Reset();
    }

    void showsTheSettingsAndTellsTheirChanges() {
        TWebConsolePage page;
        // The page is shown because QWidget::isVisible on lbWebNoPassword is false while the
        // window is hidden, and the notice checks depend on it.
        page.show();
        TWebSettings settings;
        settings.Port = 9001;
        page.SetSettings(settings);
        // Only Port was set, so the checked box and the loopback address come from the defaults of
        // TWebSettings.
        QVERIFY(page.cbWebEnabled->isChecked());
        QCOMPARE(page.edWebAddress->text(), QStringLiteral("127.0.0.1"));
        QVERIFY(page.lbWebUrl->text().contains(QStringLiteral("href=\"http://127.0.0.1:9001/\"")));
        QVERIFY(page.lbWebNoPassword->isVisible());

        QSignalSpy changed(&page, &TWebConsolePage::settingsChanged);
        // The test emits editingFinished by hand after setValue, and the spy then holds exactly
        // one signal, which carries port 9002.
        page.seWebPort->setValue(9002);
        Q_EMIT page.seWebPort->editingFinished();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).value<TWebSettings>().Port, 9002);
        // Unchecking the box reports at once, so the count goes from 1 to 2, and the link is
        // replaced by the disabled text.
        page.cbWebEnabled->setChecked(false);
        QCOMPARE(changed.size(), 2);
        QVERIFY(!changed.last().at(0).value<TWebSettings>().Enabled);
        QCOMPARE(page.lbWebUrl->text(), QStringLiteral("Веб-консоль выключена."));
        // Shown again from the file: nobody is told.
        page.SetSettings(settings);
        QCOMPARE(changed.size(), 2);
    }

    void aPasswordIsStoredOnlyAsItsHash() {
        TWebConsolePage page;
        page.show();
        page.SetSettings(TWebSettings{});
        QSignalSpy changed(&page, &TWebConsolePage::passwordChanged);
        WebConsoleDialogsSeam::QueuePassword(std::nullopt); // cancelled
        page.btWebPassword->click();
        // A cancelled dialog emits nothing, and the stored hash in the settings file stays empty.
        QCOMPARE(changed.size(), 0);
        QVERIFY(LoadWebSettings(Path.CFGFileName).PasswordHash.isEmpty());

        WebConsoleDialogsSeam::QueuePassword(QStringLiteral("пароль-консоли"));
        page.btWebPassword->click();
        QCOMPARE(changed.size(), 1);
        const QString stored = LoadWebSettings(Path.CFGFileName).PasswordHash;
        // The file holds only what PasswordHash::Verify accepts for this password, and no password
        // text is compared directly.
        QVERIFY(PasswordHash::Verify(QStringLiteral("пароль-консоли"), stored));
        QVERIFY(!page.lbWebNoPassword->isVisible());
        QCOMPARE(page.btWebPassword->text(), QStringLiteral("Сменить пароль…"));
        // With a password the console listens where Address says, and the link says so.
        page.edWebAddress->setText(QStringLiteral("192.168.1.5"));
        Q_EMIT page.edWebAddress->editingFinished();
        // The page was given TWebSettings{} and only the address changed, so 8631 is the port
        // those defaults carry.
        QVERIFY(page.lbWebUrl->text().contains(QStringLiteral("http://192.168.1.5:8631/")));
    }

    void aTokenIsShownOnceAndStoredHashed() {
        TWebConsolePage page;
        page.show();
        page.SetSettings(TWebSettings{});
        page.btWebNewToken->click();
        // The seam keeps the token that the dialog displayed, which is the only place the test can
        // read it. Its 43 characters match the session token size.
        const QString token = WebConsoleDialogsSeam::LastToken();
        QCOMPARE(token.size(), 43);
        const QStringList records = LoadWebSettings(Path.CFGFileName).Tokens;
        QCOMPARE(records.size(), 1);
        // The stored record does not contain the token's text, yet ApiTokens::Matches still
        // accepts the token against it.
        QVERIFY(!records.first().contains(token));
        QVERIFY(ApiTokens::Matches(token.toLatin1(), records));
        QCOMPARE(page.lbWebTokens->count(), 1);
        // The list shows ApiTokens::Caption of each record, not the token itself.
        QCOMPARE(page.lbWebTokens->item(0)->text(), ApiTokens::Caption(records.first()));

        page.btWebNewToken->click();
        QCOMPARE(LoadWebSettings(Path.CFGFileName).Tokens.size(), 2);
        page.lbWebTokens->setCurrentRow(0);
        // Answering No to the confirmation leaves both records in the file. Answering Yes next
        // removes the selected one.
        MessageBoxSeam::QueueAnswer(QMessageBox::No);
        page.btWebDeleteToken->click();
        QCOMPARE(LoadWebSettings(Path.CFGFileName).Tokens.size(), 2);
        MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
        page.btWebDeleteToken->click();
        const QStringList left = LoadWebSettings(Path.CFGFileName).Tokens;
        QCOMPARE(left.size(), 1);
        // Row 0 was the first token, so after the deletion it no longer matches any remaining
        // record. The list shrinks to one row as well.
        QVERIFY(!ApiTokens::Matches(token.toLatin1(), left));
        QCOMPARE(page.lbWebTokens->count(), 1);
    }

private:
    // Replaced in init, which destroys the previous test's directory.
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_MAIN(TestWebConsolePage)
#include "test_webconsolepage.moc"
