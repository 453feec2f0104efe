#pragma once

#include <QString>
#include <stdexcept>

// The folder the program works in. A plain start works in the folder that is current (the folders,
// settings file and log are made there). A start from the desktop menu (option --user-folder) works in
// the user's data folder instead, so that it never scatters ToPrint into the home folder; but a folder
// that already holds a settings file (QarnServer.ini) is a working folder chosen by the operator, and
// such a start stays there.

// The option the desktop entry passes: "user-folder".
QString UserFolderOption();

// The user's data folder: $HOME/.local/share/QarnServer, the folder the user service works in too.
QString UserDataFolder();

// The folder a menu start in `current` works in: `current` when it holds QarnServer.ini, otherwise
// `userData`.
QString MenuWorkingFolder(const QString& current, const QString& userData);

// Raised when the chosen folder cannot be made or entered. Message: "Нет доступа к рабочей папке
// <folder>" with the system's reason on a second line.
class TWorkingFolderError : public std::runtime_error {
public:
    explicit TWorkingFolderError(const QString& message);
    QString Message() const;
};

// A menu start: chooses the folder (MenuWorkingFolder of the current one and UserDataFolder), makes it
// with its parents and makes it the process's current folder. Afterwards StartedFromMenu() tells
// that it did.
void EnterMenuWorkingFolder();

// True once EnterMenuWorkingFolder has chosen the working folder (and entered it).
bool StartedFromMenu();
