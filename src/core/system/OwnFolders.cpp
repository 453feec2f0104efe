/*
 * Opens the server's own folders one path part at a time from the working folder's handle, and
 * turns a failure into an operator's message. Open walks the parts with MakeFolder or OpenFolder.
 * When a step throws, Refusal inspects that entry through its parent handle to say what is in the
 * folder's place. OpenIfThere treats a folder that is simply missing as no fault, and Trouble runs
 * it over every folder of All() and reports the first message.
 */
#include "core/system/OwnFolders.h"

#include "core/system/Path.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// What is wrong with the entry `name` of `parent` that was to be a folder, and what to do about it.
QString Refusal(const TFolderHandle& parent, const QString& name, const QString& folder,
                const char* failure) {
    const QString head = u"Папка "_s + folder + u" — "_s;
    // The checks run in order: link, regular file, any other non-folder, then a real folder on a
    // device other than the working folder's.
    const std::optional<struct stat> status = parent.StatOf(name);
    if (status && S_ISLNK(status->st_mode))
        return head + u"символическая ссылка, а не папка: уберите ссылку, печать ждёт"_s;
    if (status && S_ISREG(status->st_mode))
        return head + u"файл, а не папка: уберите или переименуйте файл, печать ждёт"_s;
    if (status && !S_ISDIR(status->st_mode))
        return head + u"не папка: уберите то, что лежит на её месте, печать ждёт"_s;
    if (status && status->st_dev != parent.Stat().st_dev)
        return head + u"на другой файловой системе, чем рабочая папка: уберите подключение, печать ждёт"_s;
    // With no status, or with a folder on the same device, the message passes on the system's own
    // failure text.
    return u"Папка "_s + folder + u" недоступна, печать ждёт: "_s + QString::fromUtf8(failure);
}

QString FolderText(const QStringList& parts, qsizetype count) {
    // The first count parts joined again: {Data, Sent} with count 1 gives "Data".
    return parts.first(count).join(u'/');
}
} // namespace

TOwnFolderError::TOwnFolderError(const QString& folder, const QString& text)
    : TFolderError(text), m_folder(folder) {}

namespace OwnFolders {
QStringList All() {
    return {u"Data"_s, u"Data/Sent"_s, u"Data/Archive"_s, u"Data/Reprint"_s, u"Errors"_s, u"TestPrint"_s};
}

TFolderHandle Open(const QString& relative, bool make) {
    // SkipEmptyParts makes "Data//Sent" or a trailing slash name the same folder as "Data/Sent".
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    TFolderHandle folder;
    try {
        folder = TFolderHandle::Open(Path.Self);
    } catch (const TFolderError& error) {
        // An empty folder name marks a failure of the working folder itself; OpenIfThere rethrows
        // that at once.
        throw TOwnFolderError(QString(), u"Рабочая папка недоступна: "_s + QString::fromUtf8(error.what()));
    }
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& name = parts[i];
        try {
            // Each step opens from the handle of the folder above, never from a path string, so a
            // replaced part is met at that step.
            folder = make ? folder.MakeFolder(name) : folder.OpenFolder(name);
        } catch (const TFolderError& error) {
            const QString text = FolderText(parts, i + 1);
            // The message names the path up to and including the failed part: a failure at Sent in
            // Data/Sent names "Data/Sent".
            throw TOwnFolderError(text, Refusal(folder, name, text, error.what()));
        }
    }
    return folder;
}

std::optional<TFolderHandle> OpenIfThere(const QString& relative) {
    try {
        return Open(relative, false);
    } catch (const TOwnFolderError& error) {
        // Not there is no fault: the folder is made when it is needed. Anything else in its place is.
        const QString& failed = error.Folder();
        if (failed.isEmpty())
            throw;
        // The failed folder is split into its parent and last part: "Data/Sent" gives "Data" and
        // "Sent". "Errors" gives an empty parent, so the working folder is opened directly.
        const QString above = failed.section(u'/', 0, -2);
        std::optional<struct stat> status;
        try {
            status = (above.isEmpty() ? TFolderHandle::Open(Path.Self) : Open(above, false))
                         .StatOf(failed.section(u'/', -1));
        } catch (const TFolderError&) {
            throw error; // changed meanwhile: what the first look found is told
        }
        // Something that is there but could not be opened as a folder is a fault, and the first
        // error is rethrown. Nothing there means the folder is only not made yet.
        if (status)
            throw;
        return std::nullopt;
    }
}

QString Trouble() {
    for (const QString& relative : All()) {
        try {
            // Only the exception matters; the handle returned for a folder that is there is
            // dropped at once.
            OpenIfThere(relative);
        } catch (const TFolderError& error) {
            return QString::fromUtf8(error.what());
        }
    }
    // Empty when no folder raised, even when some are not there at all.
    return {};
}
} // namespace OwnFolders
