#pragma once

#include <QStringList>
#include <unistd.h>

// The first lines of the log at every start: the start, the warning of a server run as root (only
// then: the tests run both as root and as a normal user), the settings' load.
inline QStringList ExpectedStartLines() {
    QStringList lines{QStringLiteral("*** Старт программы ***")};
    if (::geteuid() == 0)
        lines << QStringLiteral(
            "Сервер запущен от имени root: запускайте его от имени обычного пользователя");
    lines << QStringLiteral("*** Загрузка настроек ***");
    return lines;
}
