#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// The webhooks' settings: the URLs in QarnServer.ini ([Web] Webhooks, separated by blanks; only http
// and https are taken) and the file of the shared secret the events are signed with (Data/WebhookSecret,
// kept apart from the settings file, readable by the server's user alone).
struct TAlertSettings {
    QList<QUrl> Webhooks;
    QStringList Refused; // what was written there and is not an http or https URL
    QString SecretFile;

    bool operator==(const TAlertSettings&) const = default;
};

// Where the URLs are kept.
inline constexpr char kWebhooksSection[] = "Web";
inline constexpr char kWebhooksKey[] = "Webhooks";

// The URLs of a text, split on blanks and line breaks: an absolute http or https URL with a host is
// taken (each once), anything else goes to `refused`.
QList<QUrl> ParseWebhooks(const QString& text, QStringList* refused = nullptr);

// Reads the URLs from the settings file; the secret's file is in the data folder.
TAlertSettings ReadAlertSettings(const QString& settingsFile, const QString& dataFolder);

// Writes the URLs into the settings file (separated by spaces; none: the key is removed). Throws
// TIniWriteError, or std::runtime_error when they are longer than a line of the file keeps.
void WriteWebhooks(const QString& settingsFile, const QList<QUrl>& webhooks);

// The URL as the log and the operator see it: without a user name or password and without its query,
// which may carry a token.
QString WebhookForLog(const QUrl& url);
