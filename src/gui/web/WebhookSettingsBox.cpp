// The webhooks' URLs, secret and check on the settings page.
#include "gui/web/WebhookSettingsBox.h"

#include "core/alerts/AlertEvent.h"
#include "core/alerts/WebhookSecret.h"
#include "core/alerts/WebhookSender.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Named.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>
#include <exception>

namespace {
const QString kShowSecret = QStringLiteral("Показать секрет");
const QString kHideSecret = QStringLiteral("Скрыть секрет");
} // namespace

// The sender made here serves only the checks. It starts with no targets, and Check sets them each
// time.
TWebhookSettingsBox::TWebhookSettingsBox(QString secretFile, QWidget* parent)
    : QGroupBox(QStringLiteral(" Оповещения (webhook) "), parent), m_secretFile(std::move(secretFile)),
      m_urls(Named(new QPlainTextEdit, "webhookUrls")), m_refused(Named(new QLabel, "webhookRefused")),
      m_secret(Named(new QLineEdit, "webhookSecret")),
      m_showSecret(Named(new QPushButton(kShowSecret), "showSecret")),
      m_status(Named(new QLabel, "webhookStatus")), m_checker(new TWebhookSender({}, this)) {
    setObjectName(QStringLiteral("webhookSettings"));
    m_urls->setPlaceholderText(QStringLiteral("https://адрес-получателя/путь — по одному в строке"));
    m_urls->setTabChangesFocus(true);
    m_refused->setWordWrap(true);
    // The refused line and the secret start hidden; ShowRefused and ToggleSecret show them when
    // there is something to show.
    m_refused->hide();
    m_secret->setReadOnly(true);
    m_secret->hide();
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* renew = Named(new QPushButton(QStringLiteral("Создать новый секрет")), "renewSecret");
    auto* check = Named(new QPushButton(QStringLiteral("Проверить")), "checkWebhooks");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showSecret);
    buttons->addWidget(renew);
    buttons->addStretch();
    buttons->addWidget(check);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Адреса, на которые отправляются события (по одному в строке):")));
    layout->addWidget(m_urls);
    layout->addWidget(m_refused);
    layout->addLayout(buttons);
    layout->addWidget(m_secret);
    layout->addWidget(m_status);

    // A check is one attempt per URL: the operator waits for its answer.
    m_checker->SetTiming({TWebhookSender::TTiming().AttemptMs, {}});
    // Each URL's answer arrives on its own, through delivered or givenUp, and replaces that URL's
    // line in the status.
    connect(m_checker, &TWebhookSender::delivered, this,
            [this](const QUrl& url) { ShowCheckResult(url, QStringLiteral("доставлено")); });
    connect(m_checker, &TWebhookSender::givenUp, this,
            [this](const QUrl& url, const QString&, const QString& reason) {
                ShowCheckResult(url, QStringLiteral("не доставлено (") + reason + QLatin1Char(')'));
            });
    // Every edit re-parses the URLs to update the refused line and tells the owner; nothing is
    // saved here.
    connect(m_urls, &QPlainTextEdit::textChanged, this, [this] {
        ShowRefused();
        Q_EMIT webhooksChanged();
    });
    connect(m_showSecret, &QPushButton::clicked, this, &TWebhookSettingsBox::ToggleSecret);
    connect(renew, &QPushButton::clicked, this, &TWebhookSettingsBox::RenewSecret);
    connect(check, &QPushButton::clicked, this, &TWebhookSettingsBox::Check);
}

void TWebhookSettingsBox::SetWebhooks(const QList<QUrl>& webhooks) {
    QStringList lines;
    for (const QUrl& url : webhooks)
        lines << url.toString();
    // Joining with newlines puts one URL on each line, the form ParseWebhooks reads back. Setting
    // the text fires textChanged, so webhooksChanged is emitted here too.
    m_urls->setPlainText(lines.join(QLatin1Char('\n')));
}

QList<QUrl> TWebhookSettingsBox::Webhooks() const {
    return ParseWebhooks(m_urls->toPlainText());
}

QStringList TWebhookSettingsBox::Refused() const {
    QStringList refused;
    // Parses the same text as Webhooks but keeps only the lines that were not accepted.
    ParseWebhooks(m_urls->toPlainText(), &refused);
    return refused;
}

TAlertSettings TWebhookSettingsBox::Settings() const {
    TAlertSettings settings;
    settings.Webhooks = ParseWebhooks(m_urls->toPlainText(), &settings.Refused);
    settings.SecretFile = m_secretFile;
    return settings;
}

void TWebhookSettingsBox::ShowRefused() {
    const QStringList refused = Refused();
    m_refused->setText(QStringLiteral("Не приняты (нужен адрес http или https): ") +
                       refused.join(QStringLiteral(", ")));
    // Hidden when every line was accepted, so the prefix never shows with an empty list.
    m_refused->setVisible(!refused.isEmpty());
}

void TWebhookSettingsBox::ToggleSecret() {
    // The button toggles: a visible secret is cleared from the field before it is hidden, so the
    // widget keeps no copy.
    if (m_secret->isVisible()) {
        m_secret->clear();
        m_secret->hide();
        m_showSecret->setText(kShowSecret);
        return;
    }
    try {
        // The bytes from the secret's file are shown as Latin-1 text; on a failure the field stays
        // hidden and the button keeps its text.
        m_secret->setText(QString::fromLatin1(TWebhookSecret(m_secretFile).ReadOrCreate()));
    } catch (const std::exception& error) {
        ShowException(this, error);
        return;
    }
    m_secret->show();
    m_secret->selectAll();
    m_showSecret->setText(kHideSecret);
}

void TWebhookSettingsBox::RenewSecret() {
    if (ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Создать новый секрет? Получатели перестанут принимать оповещения, "
                                      "пока в них не введён новый секрет.")) != QMessageBox::Yes)
        return;
    try {
        const QByteArray secret = TWebhookSecret(m_secretFile).Renew();
        // A hidden secret stays hidden, while a shown one is replaced by the new value, so the
        // field never shows the old secret.
        if (m_secret->isVisible())
            m_secret->setText(QString::fromLatin1(secret));
    } catch (const std::exception& error) {
        ShowException(this, error);
        return;
    }
    m_status->setText(QStringLiteral("Создан новый секрет: введите его в получателях оповещений."));
    Q_EMIT secretRenewed();
}

void TWebhookSettingsBox::Check() {
    const QList<QUrl> webhooks = Webhooks();
    // With no accepted URL nothing is sent and the secret's file is not opened.
    if (webhooks.isEmpty()) {
        m_status->setText(QStringLiteral("Нет адресов для проверки."));
        return;
    }
    QByteArray secret;
    try {
        secret = TWebhookSecret(m_secretFile).ReadOrCreate();
    } catch (const std::exception& error) {
        ShowException(this, error);
        return;
    }
    // Every URL starts at "отправляется…", so each answer later replaces its own line in place.
    m_results.clear();
    for (const QUrl& url : webhooks)
        m_results << WebhookForLog(url) + QStringLiteral(": отправляется…");
    m_status->setText(m_results.join(QLatin1Char('\n')));
    m_checker->SetTargets(webhooks);
    // One test event, with this machine's host name in its body, goes to every URL along with the
    // secret read above.
    m_checker->Send(AlertKindName(TAlertKind::Test), TestEvent().Body(QSysInfo::machineHostName()), secret);
}

void TWebhookSettingsBox::ShowCheckResult(const QUrl& url, const QString& result) {
    const QString name = WebhookForLog(url);
    const QString line = name + QStringLiteral(": ") + result;
    bool found = false;
    for (QString& shown : m_results) {
        // Lines are matched by the URL's log form plus the separator, so an answer for a URL with
        // no line yet is appended at the end.
        if (shown.startsWith(name + QStringLiteral(": "))) {
            shown = line;
            found = true;
            break;
        }
    }
    if (!found)
        m_results << line;
    m_status->setText(m_results.join(QLatin1Char('\n')));
}
