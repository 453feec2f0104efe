#pragma once

#include <optional>

// Whether the desktop has a system tray to hold the program's icon. Without one a hidden window could
// not be brought back, so the window goes to the task bar instead of the tray.
bool SystemTrayAvailable();

namespace TraySeam {
// Tests decide whether there is a tray (nothing: ask the desktop).
void SetAvailable(std::optional<bool> available);
} // namespace TraySeam
