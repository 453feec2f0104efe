#pragma once

#include "core/alerts/AlertSettings.h"

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TWebhookSender;

// The webhooks on the settings page: their URLs one per line (what is not an http or https URL is named
// below them), the shared secret shown only when asked (to copy into a receiver) and made anew on
// request, and a check that sends a test event to the URLs written now and tells, URL by URL, whether
// it was delivered. Whoever places the box reads the URLs from it and keeps them (WriteWebhooks).
class TWebhookSettingsBox : public QGroupBox {
    Q_OBJECT

public:
    explicit TWebhookSettingsBox(QString secretFile, QWidget* parent = nullptr);

    void SetWebhooks(const QList<QUrl>& webhooks);
    // The http and https URLs written now, and what else was written.
    QList<QUrl> Webhooks() const;
    QStringList Refused() const;
    // The settings as written now, with the secret's file the box was given.
    TAlertSettings Settings() const;

Q_SIGNALS:
    // The operator changed the URLs.
    void webhooksChanged();
    // A new secret was made: receivers need it from now on.
    void secretRenewed();

private:
    void ShowRefused();
    void ToggleSecret();
    void RenewSecret();
    void Check();
    void ShowCheckResult(const QUrl& url, const QString& result);

    QString m_secretFile;
    QPlainTextEdit* m_urls;
    QLabel* m_refused;
    QLineEdit* m_secret;
    QPushButton* m_showSecret;
    QLabel* m_status;
    TWebhookSender* m_checker;
    QStringList m_results; // the last check's lines, URL by URL
};
