#include "core/engine/ErrorsFolder.h"

#include "core/engine/QueueScan.h"
#include "core/files/FolderHandle.h"
#include "core/system/Path.h"

#include <QSaveFile>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kMaxReasonBytes = 64 * 1024;

QString ReasonName(const QString& picture) {
    return picture + QStringLiteral(".reason.txt");
}

void CheckNames(const QString& order, const QString& picture) {
    if (!IsPlainName(order) || !IsPlainName(picture))
        throw std::runtime_error("not a picture of the Errors folder");
}

// The listing of the order's folder in Errors/ that holds the picture; throws std::runtime_error.
TOrderFiles PictureFolder(const QString& order, const QString& picture) {
    CheckNames(order, picture);
    TOrderFiles files(TFolderHandle::Open(ErrorsFolder::Path()).OpenFolder(order));
    if (!files.Pictures().contains(picture))
        throw std::runtime_error("снимка нет в папке ошибок");
    return files;
}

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

bool WriteReason(const QString& order, const QString& picture, const QString& reason) {
    if (!IsPlainName(order) || !IsPlainName(picture))
        return false;
    try {
        // Written through the folder's handle: the note is made beside the picture, never through a link.
        const TFolderHandle folder = TFolderHandle::Open(Path() + order);
        if (const auto existing = folder.StatOf(ReasonName(picture)); existing && !S_ISREG(existing->st_mode))
            return false;
        QSaveFile note(folder.Path() + QLatin1Char('/') + ReasonName(picture));
        return note.open(QIODevice::WriteOnly) && note.write(reason.toUtf8() + '\n') > 0 && note.commit();
    } catch (const TFolderError&) {
        return false;
    }
}

QList<TErrorPicture> List() {
    QList<TErrorPicture> pictures;
    TFolderHandle errors;
    try {
        errors = TFolderHandle::Open(Path());
    } catch (const TFolderError&) {
        return pictures; // no Errors folder yet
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
        const TFolderHandle target = TFolderHandle::Make(::Path.ToPrint + order);
        if (target.StatOf(picture) || (!settings.isEmpty() && target.StatOf(settings)))
            throw std::runtime_error("в заказе в очереди уже есть файл с таким именем");
        if (!files.Folder().MoveTo(picture, target, picture))
            throw std::runtime_error("снимок не переносится в очередь");
        if (!settings.isEmpty() && !files.Folder().MoveTo(settings, target, settings))
            throw std::runtime_error("файл параметров не переносится в очередь");
        files.Folder().Remove(ReasonName(picture), true);
        TFolderHandle::Open(Path()).RemoveFolder(order);
    } catch (const TFolderError& error) {
        throw std::runtime_error(error.what());
    }
}

void Delete(const QString& order, const QString& picture) {
    try {
        const TOrderFiles files = PictureFolder(order, picture);
        const QString settings = files.SettingsName(picture);
        if (!files.Folder().Remove(picture, true))
            throw std::runtime_error("снимок не удаляется");
        if (!settings.isEmpty())
            files.Folder().Remove(settings, true);
        files.Folder().Remove(ReasonName(picture), true);
        TFolderHandle::Open(Path()).RemoveFolder(order);
    } catch (const TFolderError& error) {
        throw std::runtime_error(error.what());
    }
}
} // namespace ErrorsFolder
