// The webhooks' URLs in the settings file.
#include "core/alerts/AlertSettings.h"

#include "core/alerts/WebhookSecret.h"
#include "core/files/IniFile.h"

#include <QRegularExpression>
#include <stdexcept>

namespace {
// The longest value a line of the settings file gives back whole (TIniFile::ReadString).
constexpr qsizetype kMaxWebhooksText = 2047;
} // namespace

QList<QUrl> ParseWebhooks(const QString& text, QStringList* refused) {
    QList<QUrl> urls;
    static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
    for (const QString& entry : text.split(kBlanks, Qt::SkipEmptyParts)) {
        const QUrl url(entry, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) &&
            !url.host().isEmpty()) {
            // A duplicate is dropped silently and does not go to refused.
            if (!urls.contains(url))
                urls << url;
        } else if (refused) {
            *refused << entry;
        }
    }
    return urls;
}

TAlertSettings ReadAlertSettings(const QString& settingsFile, const QString& dataFolder) {
    TAlertSettings settings;
    const QString text =
        TIniFile(settingsFile)
            .ReadString(QString::fromLatin1(kWebhooksSection), QString::fromLatin1(kWebhooksKey), QString());
    settings.Webhooks = ParseWebhooks(text, &settings.Refused);
    settings.SecretFile = TWebhookSecret::FileIn(dataFolder);
    return settings;
}

void WriteWebhooks(const QString& settingsFile, const QList<QUrl>& webhooks) {
    TIniFile ini(settingsFile);
    const QString section = QString::fromLatin1(kWebhooksSection);
    const QString key = QString::fromLatin1(kWebhooksKey);
    // An empty list removes the key rather than writing an empty value. The key is deleted only
    // when it exists.
    if (webhooks.isEmpty()) {
        if (ini.ValueExists(section, key))
            ini.DeleteKey(section, key);
        return;
    }
    QStringList texts;
    for (const QUrl& url : webhooks)
        texts << url.toString(QUrl::FullyEncoded);
    const QString text = texts.join(QLatin1Char(' '));
    // The length is checked before anything is written, so a line that is too long leaves the file
    // untouched.
    if (text.size() > kMaxWebhooksText)
        throw std::runtime_error(QStringLiteral("Адреса webhook длиннее %1 знаков: в файле настроек они не "
                                                "поместятся")
                                     .arg(kMaxWebhooksText)
                                     .toStdString());
    ini.WriteString(section, key, text);
}

QString WebhookForLog(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}
