/*
 * Builds the web console settings page and keeps it in step with the settings file. Enabled,
 * Address and Port live only in the controls until the owner takes them, through settingsChanged
 * or Settings. The password hash and the token records are read from and written to the settings
 * file directly, and after each write Refresh rebuilds the link, the no-password notice and the
 * token list from the file. SetSettings fills the controls under the m_showing guard, so loaded
 * values are never reported as the operator's change.
 */
#include "gui/web/WebConsolePage.h"

#include "core/system/Path.h"
#include "gui/web/WebConsoleDialogs.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Named.h"
#include "web/ApiTokens.h"
#include "web/PasswordHash.h"
#include "web/WebConsole.h"

#include <QCheckBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QLabel* Wrapped(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}
} // namespace

TWebConsolePage::TWebConsolePage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tsWebConsole"));
    auto* column = new QVBoxLayout(this);

    auto* where = Named(new QGroupBox(QStringLiteral("Подключение")), "gbWebConnection");
    auto* grid = new QGridLayout(where);
    cbWebEnabled = Named(new QCheckBox(QStringLiteral("Включить веб-консоль")), "cbWebEnabled");
    edWebAddress = Named(new QLineEdit, "edWebAddress");
    edWebAddress->setToolTip(
        QStringLiteral("127.0.0.1 — только этот компьютер; адрес этого компьютера в сети; "
                       "0.0.0.0 — все адреса IPv4; * — все адреса"));
    seWebPort = Named(new QSpinBox, "seWebPort");
    seWebPort->setRange(1, 65535);
    grid->addWidget(cbWebEnabled, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Адрес:")), 1, 0);
    grid->addWidget(edWebAddress, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Порт:")), 1, 2);
    grid->addWidget(seWebPort, 1, 3);
    grid->setColumnStretch(1, 1);
    lbWebUrl = Named(new QLabel, "lbWebUrl");
    lbWebUrl->setTextFormat(Qt::RichText);
    lbWebUrl->setOpenExternalLinks(true);
    // Rich text with external links makes the console's address a clickable link that opens
    // outside the program.
    lbWebUrl->setTextInteractionFlags(Qt::TextBrowserInteraction);
    grid->addWidget(lbWebUrl, 2, 0, 1, 4);
    column->addWidget(where);

    auto* access = Named(new QGroupBox(QStringLiteral("Доступ")), "gbWebAccess");
    auto* accessColumn = new QVBoxLayout(access);
    lbWebNoPassword =
        Named(Wrapped(QStringLiteral("Пароль не задан: подключиться к консоли можно только с этого "
                                     "компьютера.")),
              "lbWebNoPassword");
    accessColumn->addWidget(lbWebNoPassword);
    btWebPassword = Named(new QPushButton(QStringLiteral("Задать пароль…")), "btWebPassword");
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(btWebPassword);
    passwordRow->addStretch(1);
    accessColumn->addLayout(passwordRow);
    accessColumn->addWidget(Wrapped(QStringLiteral("Токены API (заголовок Authorization: Bearer <токен>):")));
    lbWebTokens = Named(new QListWidget, "lbWebTokens");
    accessColumn->addWidget(lbWebTokens, 1);
    btWebNewToken = Named(new QPushButton(QStringLiteral("Создать токен")), "btWebNewToken");
    btWebDeleteToken = Named(new QPushButton(QStringLiteral("Удалить")), "btWebDeleteToken");
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(btWebNewToken);
    tokenRow->addWidget(btWebDeleteToken);
    tokenRow->addStretch(1);
    accessColumn->addLayout(tokenRow);
    column->addWidget(access, 1);

    connect(cbWebEnabled, &QCheckBox::toggled, this, &TWebConsolePage::Changed);
    // Address and port report only when editing finishes, not on every keystroke, so a half-typed
    // value is not sent on as a setting.
    connect(edWebAddress, &QLineEdit::editingFinished, this, &TWebConsolePage::Changed);
    connect(seWebPort, &QSpinBox::editingFinished, this, &TWebConsolePage::Changed);
    connect(btWebPassword, &QPushButton::clicked, this, &TWebConsolePage::SetPassword);
    connect(btWebNewToken, &QPushButton::clicked, this, &TWebConsolePage::CreateToken);
    connect(btWebDeleteToken, &QPushButton::clicked, this, &TWebConsolePage::DeleteToken);
    connect(lbWebTokens, &QListWidget::itemSelectionChanged, this,
            [this] { btWebDeleteToken->setEnabled(!lbWebTokens->selectedItems().isEmpty()); });
    // Fills the controls with default settings, which also runs Refresh once, so the link and the
    // token list are filled before the page is shown.
    SetSettings(TWebSettings{});
}

void TWebConsolePage::SetSettings(const TWebSettings& settings) {
    m_showing = true;
    cbWebEnabled->setChecked(settings.Enabled);
    edWebAddress->setText(settings.Address);
    seWebPort->setValue(settings.Port);
    // Refresh still runs here, so the link and the token list follow the new values even though no
    // signal is emitted.
    m_showing = false;
    Refresh();
}

TWebSettings TWebConsolePage::Settings() const {
    TWebSettings settings;
    settings.Enabled = cbWebEnabled->isChecked();
    // A blank or all-space address falls back to the default, so the settings never carry an empty
    // address.
    settings.Address = edWebAddress->text().trimmed().isEmpty() ? TWebSettings::DefaultAddress()
                                                                : edWebAddress->text().trimmed();
    settings.Port = seWebPort->value();
    return settings;
}

void TWebConsolePage::AddSection(QWidget* section) {
    layout()->addWidget(section);
}

void TWebConsolePage::Changed() {
    if (m_showing)
        return;
    Refresh();
    Q_EMIT settingsChanged(Settings());
}

void TWebConsolePage::Refresh() {
    // Without a settings file name nothing is read and the defaults are used, so the page shows no
    // password and no tokens.
    const TWebSettings stored =
        Path.CFGFileName.isEmpty() ? TWebSettings{} : LoadWebSettings(Path.CFGFileName);
    TWebSettings shown = Settings();
    // The link is built from the controls' values combined with the stored certificate and key,
    // which the controls do not hold.
    shown.Certificate = stored.Certificate;
    shown.Key = stored.Key;
    const bool passwordSet = !stored.PasswordHash.isEmpty();
    const QString url = ConsoleUrl(shown, passwordSet);
    lbWebUrl->setText(shown.Enabled
                          ? QStringLiteral("Адрес консоли: <a href=\"%1\">%1</a>").arg(url.toHtmlEscaped())
                          : QStringLiteral("Веб-консоль выключена."));
    lbWebNoPassword->setVisible(!passwordSet);
    btWebPassword->setText(passwordSet ? QStringLiteral("Сменить пароль…")
                                       : QStringLiteral("Задать пароль…"));
    // Rebuilding the list whole drops any selection, which is why the delete button is set again
    // below.
    lbWebTokens->clear();
    for (const QString& record : stored.Tokens) {
        auto* item = new QListWidgetItem(ApiTokens::Caption(record), lbWebTokens);
        // The full record is kept on the item; the caption is only a label, and deleting needs the
        // record itself.
        item->setData(Qt::UserRole, record);
    }
    // At the limit the button is disabled; CreateToken checks the same count again against the
    // file.
    btWebNewToken->setEnabled(stored.Tokens.size() < ApiTokens::kMaxTokens);
    btWebDeleteToken->setEnabled(!lbWebTokens->selectedItems().isEmpty());
}

void TWebConsolePage::SetPassword() {
    const std::optional<QString> password = AskNewPassword(window());
    if (!password)
        return;
    // A failure in hashing or saving goes to an error box and returns, with no refresh and no
    // signal.
    try {
        // A few hundred milliseconds of hashing: the wait cursor meanwhile.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const QString hash = PasswordHash::Make(*password);
        QGuiApplication::restoreOverrideCursor();
        SaveWebPassword(Path.CFGFileName, hash);
    } catch (const std::exception& error) {
        ShowException(window(), error);
        return;
    }
    Refresh();
    // Emitted only after the hash is saved and the page refreshed.
    Q_EMIT passwordChanged();
}

void TWebConsolePage::CreateToken() {
    // The tokens are reread from the file rather than taken from the list, so the count and the
    // saved list match the file as it is now.
    QStringList tokens = LoadWebSettings(Path.CFGFileName).Tokens;
    if (tokens.size() >= ApiTokens::kMaxTokens)
        return;
    // The new token is made with today's date. Its record is saved, and the token itself is shown
    // once, only after the save succeeds.
    const ApiTokens::TNewToken made = ApiTokens::Make(QDate::currentDate());
    try {
        SaveWebTokens(Path.CFGFileName, tokens << made.Record);
    } catch (const std::exception& error) {
        ShowException(window(), error);
        return;
    }
    Refresh();
    ShowNewToken(window(), made.Token);
}

void TWebConsolePage::DeleteToken() {
    const QList<QListWidgetItem*> selected = lbWebTokens->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected item is deleted, and its stored record, not its caption, identifies
    // it.
    const QString record = selected.first()->data(Qt::UserRole).toString();
    if (ShowMessageBox(window(), TBoxKind::Question,
                       QStringLiteral("Удалить токен %1? Запросы с ним больше не будут приняты.")
                           .arg(ApiTokens::Caption(record))) != QMessageBox::Yes)
        return;
    QStringList tokens = LoadWebSettings(Path.CFGFileName).Tokens;
    // removeAll drops every copy of the record, so duplicate records in the file go together.
    tokens.removeAll(record);
    try {
        SaveWebTokens(Path.CFGFileName, tokens);
    } catch (const std::exception& error) {
        ShowException(window(), error);
        return;
    }
    Refresh();
}
