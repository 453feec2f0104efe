/*
 * Reports whether a system tray exists, preferring an answer set by tests over the desktop's own.
 */
#include "gui/main/Tray.h"

#include <QSystemTrayIcon>

namespace {
std::optional<bool> g_available;
} // namespace

bool SystemTrayAvailable() {
    return g_available.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

namespace TraySeam {
void SetAvailable(std::optional<bool> available) {
    g_available = available;
}
} // namespace TraySeam
