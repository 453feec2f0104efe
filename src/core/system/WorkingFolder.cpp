/*
 * Chooses and enters the working folder for a start from the desktop menu, and records in a
 * file-level flag that this was done, for StartedFromMenu to report.
 */
#include "core/system/WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace {
bool g_startedFromMenu = false;

[[noreturn]] void RaiseFolderError(const QString& folder, const std::error_code& error) {
    throw TWorkingFolderError(
        QStringLiteral("Нет доступа к рабочей папке %1:\n%2")
            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(error.message())));
}
} // namespace

TWorkingFolderError::TWorkingFolderError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString TWorkingFolderError::Message() const {
    return QString::fromStdString(what());
}

QString UserFolderOption() {
    return QStringLiteral("user-folder");
}

QString UserDataFolder() {
    return QDir::homePath() + QStringLiteral("/.local/share/QarnServer");
}

QString MenuWorkingFolder(const QString& current, const QString& userData) {
    // For example, a current folder /srv/qarn that holds QarnServer.ini stays /srv/qarn; a current
    // folder without that file gives userData.
    return QFileInfo::exists(QDir(current).filePath(QStringLiteral("QarnServer.ini"))) ? current : userData;
}

void EnterMenuWorkingFolder() {
    const QString folder = MenuWorkingFolder(QDir::currentPath(), UserDataFolder());
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    // Creating a folder that already exists is no error. A failed create skips current_path, and
    // either failure raises with the system's message and leaves the flag false.
    std::filesystem::create_directories(path, error);
    if (!error)
        std::filesystem::current_path(path, error);
    if (error)
        RaiseFolderError(folder, error);
    g_startedFromMenu = true;
}

bool StartedFromMenu() {
    return g_startedFromMenu;
}
