/*
 * Keeps pictures that failed to print in Errors/<order>/ under the working folder, each beside a
 * reason note, and lets the operator list them, return them to ToPrint or delete them. Every
 * access goes through folder handles opened from ErrorsRoot or ToPrint, so files are moved and
 * removed relative to those handles. MoveIn walks the NameFor candidates until the picture name,
 * its note and its settings name are all free. Return and Delete first confirm through
 * PictureFolder that the names are plain and the picture is listed, and they turn folder errors
 * into std::runtime_error for the operator.
 */
#include "core/engine/ErrorsFolder.h"

#include "core/engine/QueueScan.h"
#include "core/files/FolderHandle.h"
#include "core/system/OwnFolders.h"
#include "core/system/Path.h"

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A note is read with one read of at most this many bytes, so a longer note is cut.
constexpr qint64 kMaxReasonBytes = 64 * 1024;
// How many names a picture may try in one folder of Errors/.
constexpr int kMaxNames = 9999;

// With make set, Errors is created when missing; only MoveIn passes true, and the other paths just
// open it.
TFolderHandle ErrorsRoot(bool make) {
    return OwnFolders::Open(QStringLiteral("Errors"), make);
}

QString ReasonName(const QString& picture) {
    return picture + QStringLiteral(".reason.txt");
}

void CheckNames(const QString& order, const QString& picture) {
    if (!IsPlainName(order) || !IsPlainName(picture))
        throw std::runtime_error("это не снимок из папки Errors");
}

// The listing of the order's folder in Errors/ that holds the picture; throws std::runtime_error.
TOrderFiles PictureFolder(const QString& order, const QString& picture) {
    CheckNames(order, picture);
    // Errors is not created here, so a missing Errors or order folder throws TFolderError, which
    // Return and Delete convert.
    TOrderFiles files(ErrorsRoot(false).OpenFolder(order));
    if (!files.Pictures().contains(picture))
        throw std::runtime_error("снимка нет в папке ошибок");
    return files;
}

// A missing or unopenable note, or a failed read, gives an empty reason instead of failing the
// listing.
QString ReadReason(const TFolderHandle& folder, const QString& picture) {
    try {
        const TFileHandle file = folder.OpenFile(ReasonName(picture));
        QByteArray text(kMaxReasonBytes, '\0');
        const ssize_t read = ::read(file.Fd(), text.data(), size_t(text.size()));
        return read > 0 ? QString::fromUtf8(text.left(read)).trimmed() : QString();
    } catch (const TFolderError&) {
        return {};
    }
}
} // namespace

namespace ErrorsFolder {
QString Path() {
    return ::Path.Self + QStringLiteral("Errors/");
}

QString NameFor(const QString& picture, int attempt) {
    if (attempt <= 1)
        return picture;
    // Before the extension; a name without one (or only one, ".jpg") gets it before the whole.
    qsizetype dot = picture.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        dot = picture.size();
    // For example, attempt 3 of "1.bmp" gives "1 (3).bmp", "readme" gives "readme (2)", and ".jpg"
    // (dot at 0) gives " (2).jpg".
    return picture.left(dot) + QStringLiteral(" (%1)").arg(attempt) + picture.mid(dot);
}

namespace {
// Writes the note through the folder's handle: made beside the picture, never through a link.
bool WriteReasonIn(const TFolderHandle& folder, const QString& picture, const QString& reason) {
    // An existing note that is not a regular file makes the write refuse, rather than writing into
    // it.
    if (const auto existing = folder.StatOf(ReasonName(picture)); existing && !S_ISREG(existing->st_mode))
        return false;
    return folder.WriteFile(ReasonName(picture), reason.toUtf8() + '\n');
}
} // namespace

bool WriteReason(const QString& order, const QString& picture, const QString& reason) {
    if (!IsPlainName(order) || !IsPlainName(picture))
        return false;
    try {
        // Errors is only opened here, never made; a missing order folder gives false.
        return WriteReasonIn(ErrorsRoot(false).OpenFolder(order), picture, reason);
    } catch (const TFolderError&) {
        return false;
    }
}

TErrorsPlacement MoveIn(const TFolderHandle& from, const QString& order, const QString& picture,
                        const QString& settings, const QString& reason) {
    if (!IsPlainName(order) || !IsPlainName(picture))
        return {};
    const TFolderHandle errors = ErrorsRoot(true);
    TFolderHandle target;
    try {
        // A TOwnFolderError is passed on to the caller. Any other failure to make the order folder
        // leaves the picture where it is.
        target = errors.MakeFolder(order);
    } catch (const TOwnFolderError&) {
        throw;
    } catch (const TFolderError&) {
        return {};
    }
    for (int attempt = 1; attempt <= kMaxNames; ++attempt) {
        const QString name = NameFor(picture, attempt);
        // The first attempt keeps the settings file's own name. Later ones name it after the
        // picture, e.g. "1 (2).bmp.ini".
        const QString settingsName = settings.isEmpty() ? QString()
                                     : attempt == 1     ? settings
                                                        : name + QStringLiteral(".ini");
        // A candidate is skipped when it is not a plain name or when any of its three names is
        // already taken.
        if (!IsPlainName(name) || target.StatOf(name) || target.StatOf(ReasonName(name)) ||
            (!settingsName.isEmpty() && target.StatOf(settingsName)))
            continue;
        // The move itself never replaces: a file that came meanwhile sends it on to the next name.
        errno = 0;
        if (!from.MoveTo(picture, target, name)) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (!settingsName.isEmpty() && !from.MoveTo(settings, target, settingsName)) {
            // Together or not at all: the picture goes back where it was.
            target.MoveTo(name, from, picture);
            return {};
        }
        // A failed note write does not undo the move; ReasonWritten reports it.
        return {name, WriteReasonIn(target, name, reason)};
    }
    // Every one of the kMaxNames candidates was taken, so the picture stays where it was.
    return {};
}

QList<TErrorPicture> List() {
    QList<TErrorPicture> pictures;
    TFolderHandle errors;
    try {
        const std::optional<TFolderHandle> there = OwnFolders::OpenIfThere(QStringLiteral("Errors"));
        if (!there)
            return pictures; // no Errors folder yet
        errors = *there;
    } catch (const TFolderError&) {
        return pictures; // a link or a file in its place: told by the engine, never listed through
    }
    QStringList orders;
    try {
        orders = ListOrderFolders(errors);
    } catch (const TFolderError&) {
        return pictures;
    }
    for (const QString& order : std::as_const(orders)) {
        try {
            const TOrderFiles files(errors.OpenFolder(order));
            for (const QString& picture : files.Pictures()) {
                TErrorPicture entry{order, picture, ReadReason(files.Folder(), picture), {}};
                if (const auto status = files.Folder().StatOf(picture))
                    entry.Moved = QDateTime::fromSecsSinceEpoch(status->st_ctim.tv_sec);
                pictures << entry;
            }
        } catch (const TFolderError&) {
            // An order folder that cannot be read is left out.
        }
    }
    return pictures;
}

void Return(const QString& order, const QString& picture) {
    try {
        const TOrderFiles files = PictureFolder(order, picture);
        const QString settings = files.SettingsName(picture);
        // The order's folder in ToPrint is made when it is gone.
        const TFolderHandle target = TFolderHandle::Open(::Path.ToPrint).MakeFolder(order);
        // Both names are checked before anything moves, so nothing in the queue is replaced.
        if (target.StatOf(picture) || (!settings.isEmpty() && target.StatOf(settings)))
            throw std::runtime_error("в заказе в очереди уже есть файл с таким именем");
        if (!files.Folder().MoveTo(picture, target, picture))
            throw std::runtime_error("снимок не переносится в очередь");
        if (!settings.isEmpty() && !files.Folder().MoveTo(settings, target, settings))
            throw std::runtime_error("файл параметров не переносится в очередь");
        files.Folder().Remove(ReasonName(picture), true);
        // Drops the order's folder in Errors/ once it is left empty.
        ErrorsRoot(false).RemoveFolder(order);
    } catch (const TFolderError& error) {
        // The folder error is rethrown with the same text as std::runtime_error, so callers catch
        // one type.
        throw std::runtime_error(error.what());
    }
}

void Delete(const QString& order, const QString& picture) {
    try {
        const TOrderFiles files = PictureFolder(order, picture);
        const QString settings = files.SettingsName(picture);
        // Only the picture's removal decides success; the settings file and the note are removed
        // without checking the result.
        if (!files.Folder().Remove(picture, true))
            throw std::runtime_error("снимок не удаляется");
        if (!settings.isEmpty())
            files.Folder().Remove(settings, true);
        files.Folder().Remove(ReasonName(picture), true);
        ErrorsRoot(false).RemoveFolder(order);
    } catch (const TFolderError& error) {
        throw std::runtime_error(error.what());
    }
}
} // namespace ErrorsFolder
