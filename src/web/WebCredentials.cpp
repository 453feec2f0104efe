/*
 * Reads the password hash and tokens from the settings file only when needed: each getter first
 * stamps the file by inode, size and modification time, and reloads both values only when the
 * stamp differs from the last one.
 */
#include "web/WebCredentials.h"

#include "core/system/AppSettings.h"

#include <QFile>
#include <sys/stat.h>

QString TWebCredentials::PasswordHash() {
    Refresh();
    return m_passwordHash;
}

QStringList TWebCredentials::Tokens() {
    Refresh();
    return m_tokens;
}

void TWebCredentials::Refresh() {
    // The file is replaced whole when written: a new file, a new inode.
    struct stat status {};
    const QString stamp = ::stat(QFile::encodeName(m_file).constData(), &status) == 0
                              ? QStringLiteral("%1:%2:%3.%4")
                                    .arg(status.st_ino)
                                    .arg(status.st_size)
                                    .arg(status.st_mtim.tv_sec)
                                    .arg(status.st_mtim.tv_nsec)
                              : QStringLiteral("-");
    // A file that cannot be stat'ed stamps as "-", so it is loaded once and not again until it can
    // be stat'ed.
    if (stamp == m_stamp)
        return;
    m_stamp = stamp;
    const TWebSettings settings = LoadWebSettings(m_file);
    m_passwordHash = settings.PasswordHash;
    m_tokens = settings.Tokens;
}
