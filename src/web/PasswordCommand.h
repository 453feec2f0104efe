#pragma once

#include <QString>
#include <cstdio>

// "qarnserver --web-password": a new password for the web console from standard input, its hash
// written into [Web] PasswordHash of the settings file (never the password). On a terminal the password
// is asked twice without echo; from a pipe its first line is taken. Needs no display and no running
// server (a running one takes the new password at its next login). Returns the exit code: 0 when
// stored, 1 when not (said on standard error).
int RunWebPasswordCommand(const QString& settingsFile, std::FILE* input = stdin);
