/*
 * Logs a warning through the given callback when the effective user id is 0.
 */
#include "core/system/RootWarning.h"

#include <unistd.h>

void LogRootWarning(const std::function<void(const QString&)>& log) {
    if (::geteuid() == 0)
        log(QStringLiteral("Сервер запущен от имени root: запускайте его от имени обычного пользователя"));
}
