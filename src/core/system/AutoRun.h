#pragma once

#include <QString>

// Starting the program at log-in: a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, default ~/.config/autostart) that starts the program file in the folder
// the server works in (the one holding its QarnServer.ini), so that it finds the same ToPrint, Data and
// settings file as now. The program file may well lie elsewhere (/usr/bin).

QString AutostartFolder();

// The entry's path: the autostart folder and the program file's name with its extension replaced by
// ".desktop" (appended when it has none): "My.Server.exe" gives "My.Server.desktop".
QString AutostartEntryPath(const QString& appName);

// The entry's text: Type, Name, Exec (the program's full path, quoted as desktop entries require)
// and Path (the working folder, absolute, with a trailing "/").
QString AutostartEntryText(const QString& appName, const QString& workFolder);

// run: makes sure the entry exists (an existing one is left as it is, whatever it starts and wherever);
// otherwise deletes it. Failures to write or delete leave things as they were, without a message.
void AutoRun(const QString& appName, const QString& workFolder, bool run);
