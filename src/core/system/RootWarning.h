#pragma once

#include <QString>
#include <functional>

// A server started with root's rights reads every file dropped into ToPrint with them. Both the
// window and the headless server say so among the first lines of their log.

// Logs the warning through log when the process runs as root (effective uid 0); otherwise nothing.
void LogRootWarning(const std::function<void(const QString&)>& log);
