#include "core/files/DeleteDirTree.h"

#include "core/files/FolderHandle.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Every step works relative to an open handle of the folder being emptied (openat, fstatat, unlinkat),
// and every open uses O_NOFOLLOW: a folder swapped for a symbolic link while we work cannot lead the
// deletion anywhere else.

namespace {

bool IsDotOrDotDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Adds owner permission bits to the entry `name` of the folder `parentFd`, never through a link.
// A failure is not reported: the deletion that follows shows whether it mattered.
void AddOwnerBits(int parentFd, const char* name, mode_t mode, mode_t bits) {
    if ((mode & bits) == bits)
        return;
    if (::fchmodat(parentFd, name, (mode & 07777) | bits, AT_SYMLINK_NOFOLLOW) != 0)
        return; // the deletion shows whether it mattered; the fortified libc wants the result read
}

bool DeleteContents(int folderFd, bool resetAttributes, bool stopOnError);

// Empties the sub-folder `name` of `parentFd` and removes it; one on another file system than its
// parent is left alone.
bool DeleteSubfolder(int parentFd, const char* name, bool resetAttributes, bool stopOnError) {
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat parent {};
    struct stat folder {};
    if (::fstat(parentFd, &parent) != 0 || ::fstat(fd, &folder) != 0 || parent.st_dev != folder.st_dev) {
        ::close(fd);
        return false;
    }
    if (!DeleteContents(fd, resetAttributes, stopOnError))
        return false;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// Deletes the entries of the open folder `folderFd` (the handle is closed here). The result is that of
// the last entry handled; with stopOnError the first failure ends the walk.
bool DeleteContents(int folderFd, bool resetAttributes, bool stopOnError) {
    DIR* const folder = ::fdopendir(folderFd);
    if (folder == nullptr) {
        ::close(folderFd);
        return false;
    }
    bool result = true;
    for (;;) {
        errno = 0;
        const dirent* const entry = ::readdir(folder);
        if (entry == nullptr) {
            if (errno != 0)
                result = false;
            break;
        }
        const char* const name = entry->d_name;
        if (IsDotOrDotDot(name))
            continue;

        struct stat info {};
        if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since it was listed: nothing is left to delete.
            result = errno == ENOENT;
        } else if (S_ISLNK(info.st_mode)) {
            // The link itself goes; what it points to is not ours.
            result = ::unlinkat(folderFd, name, 0) == 0;
        } else if (S_ISDIR(info.st_mode)) {
            // Hidden folders (caches, version control) are left alone and do not count as a failure.
            if (name[0] == '.')
                continue;
            if (resetAttributes)
                AddOwnerBits(folderFd, name, info.st_mode, S_IRWXU);
            result = DeleteSubfolder(folderFd, name, resetAttributes, stopOnError);
        } else {
            if (resetAttributes)
                AddOwnerBits(folderFd, name, info.st_mode, S_IWUSR);
            result = ::unlinkat(folderFd, name, 0) == 0;
        }
        if (!result && stopOnError)
            break;
    }
    ::closedir(folder);
    return result;
}

} // namespace

bool DeleteDirTree(const QString& dir, bool resetAttributes, bool stopOnError, bool removeRoot) {
    QByteArray path = QFile::encodeName(dir);
    // "link/" would resolve through the link; the folder named is the link itself.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty())
        return false;

    // Not there, not a folder, a link to a folder, or a folder we cannot list: false, nothing changes.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;

    bool result = DeleteContents(fd, resetAttributes, stopOnError);
    if (result && removeRoot && ::rmdir(path.constData()) != 0)
        result = false;
    return result;
}

bool DeleteDirTree(const TFolderHandle& parent, const QString& name, bool resetAttributes, bool stopOnError,
                   bool removeRoot) {
    if (!parent.IsOpen() || !IsPlainName(name))
        return false;
    const QByteArray raw = QFile::encodeName(name);
    if (!removeRoot) {
        const int fd =
            ::openat(parent.Fd(), raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat folder {};
        if (::fstat(fd, &folder) != 0 || folder.st_dev != parent.Stat().st_dev) {
            ::close(fd);
            return false;
        }
        return DeleteContents(fd, resetAttributes, stopOnError);
    }
    return DeleteSubfolder(parent.Fd(), raw.constData(), resetAttributes, stopOnError);
}

bool DeleteFile(const QString& path) {
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}
