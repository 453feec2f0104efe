#pragma once

#include <QString>

// Starting the program at log-in: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart) that starts the program file in its own
// folder, so that it finds the same ToPrint, Data and settings file as when started there. A program
// started from the desktop menu works in a folder of its own choosing (WorkingFolder.h), not in the
// program's folder (/usr/bin): its entry names that working folder instead.

QString AutostartFolder();

// The entry's path: the autostart folder and the program file's name with its extension replaced by
// ".desktop" (appended when it has none): "My.Server.exe" gives "My.Server.desktop".
QString AutostartEntryPath(const QString& appName);

// The entry's text: Type, Name, Exec (the program's full path, quoted as desktop entries require)
// and Path (workingFolder, by default the program's folder, with a trailing "/").
QString AutostartEntryText(const QString& appName, const QString& workingFolder = QString());

// run: makes sure the entry exists (an existing one is left as it is, whatever it starts); otherwise
// deletes it. Failures to write or delete leave things as they were, without a message.
void AutoRun(const QString& appName, bool run, const QString& workingFolder = QString());
