#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The secret the webhooks' events are signed with, shared with their receivers. It is kept in a file of
// its own (Data/WebhookSecret, mode 0600: the server's user alone reads it), never in the settings file
// and never in the log: 32 random bytes written as 64 hexadecimal digits, made the first time it is
// needed. The signature's key is that text, as the operator copies it into a receiver.
class TWebhookSecret {
public:
    static constexpr int kBytes = 32;

    explicit TWebhookSecret(QString fileName) : m_fileName(std::move(fileName)) {}
    // The secret's file in that data folder (ending with "/").
    static QString FileIn(const QString& dataFolder);
    const QString& FileName() const { return m_fileName; }

    // The secret; a new one is made and kept when the file does not exist yet (or holds nothing).
    // Throws std::runtime_error saying why it cannot be read or kept (never what it holds).
    QByteArray ReadOrCreate() const;
    // A new secret in place of the old one (receivers need it from now on); returns it. Throws as
    // ReadOrCreate.
    QByteArray Renew() const;

private:
    // What the file holds, trimmed; nothing when there is no file.
    std::optional<QByteArray> Read() const;
    // Writes a new secret under a temporary name (created 0600) and renames it into place, over the
    // old one only when `replace`; nothing when it was not to replace and another one came meanwhile.
    std::optional<QByteArray> Store(bool replace) const;

    QString m_fileName;
};
