#pragma once

#include <QString>
#include <QStringList>

// The console's password hash and token records as the settings file holds them now: read again
// whenever the file changed (its size or time), so a password set with "qarnserver --web-password" or a
// token made in the window holds at once, without a restart.
class TWebCredentials {
public:
    explicit TWebCredentials(QString settingsFile) : m_file(std::move(settingsFile)) {}

    QString PasswordHash();
    QStringList Tokens();
    // Whether a password is set (a malformed hash counts: nobody logs in until it is set again, and the
    // console stays closed to strangers).
    bool PasswordSet() { return !PasswordHash().isEmpty(); }

private:
    void Refresh();

    QString m_file;
    QString m_stamp;
    QString m_passwordHash;
    QStringList m_tokens;
};
