/*
 * TFolderHandle keeps an open descriptor of one folder, its shown path and its device, and works
 * only on plain names relative to that descriptor. Opening folders and files throws TFolderError
 * with the path and a reason. Removing, moving and writing return false instead. Every open
 * refuses a symbolic link, and a sub-folder must be on its parent's device. Writes go through a
 * hidden temporary file and a rename, and a move across file systems becomes a copy followed by a
 * removal.
 */
#include "core/files/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Copies of a handle share this one descriptor. It is closed when the last copy goes, including a
// handle dropped by an exception before it is returned.
std::shared_ptr<const int> Owned(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* owned) {
        ::close(*owned);
        delete owned;
    });
}

QString SystemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why opening `path` failed with that error: a link where none is followed says what it is not.
QString OpenFailure(const QString& path, int error, const QString& linkText) {
    // With O_NOFOLLOW, a link as the last part of the path fails with ELOOP. The caller's link
    // text then replaces the system message.
    return path + u": "_s + (error == ELOOP ? linkText : SystemText(error));
}

// The name's bytes when it is a plain name inside a folder; empty otherwise.
QByteArray PlainName(const QString& name) {
    const QByteArray raw = QFile::encodeName(name);
    // Rejecting these keeps each operation inside the folder: ".." or a slash would reach
    // elsewhere, and a NUL byte would cut the C string short. For example, "a/b" gives empty.
    if (raw.isEmpty() || raw == "." || raw == ".." || raw.contains('/') || raw.contains('\0'))
        return {};
    return raw;
}

} // namespace

bool IsPlainName(const QString& name) {
    return !PlainName(name).isEmpty();
}

namespace {
// Loops over partial writes. A write of zero bytes counts as a failure so the loop cannot spin
// forever.
bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size_t(size));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= done;
    }
    return true;
}

// Copies the open file `from` into a new file `name` of the folder `toFolder` (never replacing one).
bool CopyInto(int from, int toFolder, const char* name, mode_t mode) {
    // O_EXCL makes an existing file a failure. Masking with 0777 drops the set-id and sticky bits
    // of the source.
    const int to =
        ::openat(toFolder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (to < 0)
        return false;
    char buffer[1 << 16];
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteAll(to, buffer, got)) {
            ok = false;
            break;
        }
        at += got;
    }
    // The descriptor is synced and closed even after a failed copy. Any failure then removes the
    // partial file, so no half copy stays under the name.
    ok = ::fsync(to) == 0 && ok;
    ok = ::close(to) == 0 && ok;
    if (!ok)
        ::unlinkat(toFolder, name, 0);
    return ok;
}

} // namespace

TFolderError::TFolderError(const QString& text) : std::runtime_error(text.toStdString()) {}

TFolderHandle TFolderHandle::OpenAt(int parentFd, const QByteArray& raw, const QString& path) {
    // An empty name fails as ENOENT without a system call.
    const int fd = raw.isEmpty()
                       ? -1
                       : ::openat(parentFd, raw.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw TFolderError(OpenFailure(path, raw.isEmpty() ? ENOENT : errno, u"не папка, а ссылка"_s));
    TFolderHandle folder;
    folder.m_fd = Owned(fd);
    folder.m_path = path;
    // Kept so that OpenFolder can compare each sub-folder's device with its parent's.
    folder.m_device = folder.Stat().st_dev;
    return folder;
}

TFolderHandle TFolderHandle::Open(const QString& path) {
    QByteArray raw = QFile::encodeName(path);
    // "link/" would resolve through the link; the folder named is the link itself.
    while (raw.size() > 1 && raw.endsWith('/'))
        raw.chop(1);
    // Only one trailing slash is trimmed from the shown path, while all are trimmed from the
    // opened one. For example, "Data/" opens "Data" and shows "Data", and "/" stays "/".
    return OpenAt(AT_FDCWD, raw, path.endsWith(u'/') && path.size() > 1 ? path.chopped(1) : path);
}

TFolderHandle TFolderHandle::Make(const QString& path) {
    // mkpath only creates what is missing. Open then refuses the last folder if it is a link.
    if (!QDir().mkpath(path))
        throw TFolderError(path + u": не удаётся создать папку"_s);
    return Open(path);
}

TFolderHandle TFolderHandle::OpenFolder(const QString& name) const {
    const QByteArray raw = PlainName(name);
    if (!IsOpen() || raw.isEmpty())
        throw TFolderError(PathOf(name) + u": недопустимое имя"_s);
    TFolderHandle folder = OpenAt(Fd(), raw, PathOf(name));
    // A file system mounted on the sub-folder is refused rather than entered.
    if (folder.m_device != m_device)
        throw TFolderError(folder.m_path + u": папка другой файловой системы"_s);
    return folder;
}

TFolderHandle TFolderHandle::MakeFolder(const QString& name) const {
    const QByteArray raw = PlainName(name);
    // An existing entry (EEXIST) is not an error here. OpenFolder then decides whether it is a
    // usable folder, and it also throws for a closed handle or a bad name.
    if (IsOpen() && !raw.isEmpty() && ::mkdirat(Fd(), raw.constData(), 0777) != 0 && errno != EEXIST)
        throw TFolderError(PathOf(name) + u": не удаётся создать папку ("_s + SystemText(errno) + u')');
    return OpenFolder(name);
}

QString TFolderHandle::PathOf(const QString& name) const {
    // For example, "/" with "a" gives "/a", and "Data" with "a" gives "Data/a".
    return m_path.endsWith(u'/') ? m_path + name : m_path + u'/' + name;
}

struct stat TFolderHandle::Stat() const {
    struct stat st {};
    // A closed handle, or a failing fstat, gives an all-zero stat.
    if (IsOpen())
        ::fstat(Fd(), &st);
    return st;
}

QList<TFolderHandle::TEntry> TFolderHandle::Entries() const {
    if (!IsOpen())
        throw TFolderError(m_path + u": папка не открыта"_s);
    // The listing gets a descriptor of its own: reading a folder moves its position.
    const int fd = ::openat(Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const stream = fd < 0 ? nullptr : ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw TFolderError(m_path + u": "_s + SystemText(error));
    }
    QList<TEntry> entries;
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* const entry = ::readdir(stream);
        if (entry == nullptr) {
            // errno is still zero at the normal end of the listing. Any other value is thrown once
            // the stream is closed.
            error = errno;
            break;
        }
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st {};
        // fstatat looks at the entry through the listing's own descriptor and does not follow
        // links.
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        TEntry item;
        item.Raw = raw;
        const QString name = QFile::decodeName(raw);
        // A name whose bytes do not survive the round trip could not be opened by its text again.
        if (QFile::encodeName(name) == raw)
            item.Name = name;
        // Other kinds, such as devices, FIFOs and sockets, keep TEntry's default Kind. They are
        // still listed.
        if (S_ISDIR(st.st_mode))
            item.Kind = TEntry::TKind::Folder;
        else if (S_ISREG(st.st_mode))
            item.Kind = TEntry::TKind::RegularFile;
        else if (S_ISLNK(st.st_mode))
            item.Kind = TEntry::TKind::Link;
        entries.append(item);
    }
    ::closedir(stream);
    if (error != 0)
        throw TFolderError(m_path + u": "_s + SystemText(error));
    return entries;
}

std::optional<struct stat> TFolderHandle::StatOf(const QString& name) const {
    const QByteArray raw = PlainName(name);
    struct stat st {};
    // Returns nothing for a closed handle, a bad name or an entry that is gone. A link is
    // described itself.
    if (!IsOpen() || raw.isEmpty() || ::fstatat(Fd(), raw.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return st;
}

TFileHandle TFolderHandle::OpenFile(const QString& name) const {
    const QByteArray raw = PlainName(name);
    if (!IsOpen() || raw.isEmpty())
        throw TFolderError(PathOf(name) + u": недопустимое имя"_s);
    // O_NONBLOCK: a FIFO put in a picture's place opens without waiting for a writer, and is refused.
    const int fd = ::openat(Fd(), raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw TFolderError(OpenFailure(PathOf(name), errno, u"не файл, а ссылка"_s));
    TFileHandle file;
    file.m_fd = Owned(fd);
    // fstat runs on the opened descriptor, so the type check applies to the very file that was
    // opened and not to whatever the name points at later.
    if (::fstat(fd, &file.m_stat) != 0) {
        const int error = errno;
        throw TFolderError(PathOf(name) + u": "_s + SystemText(error));
    }
    // Folders, FIFOs and devices throw here, and the local handle closes their descriptor.
    if (!S_ISREG(file.m_stat.st_mode))
        throw TFolderError(PathOf(name) + u": не обычный файл"_s);
    // Reads of a regular file never wait anyway; the flag goes so nothing later is surprised by it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool TFolderHandle::Remove(const QString& name, bool missingIsGone) const {
    const QByteArray raw = PlainName(name);
    if (!IsOpen() || raw.isEmpty())
        return false;
    if (::unlinkat(Fd(), raw.constData(), 0) == 0)
        return true;
    // With missingIsGone, a file that is already absent counts as removed.
    return missingIsGone && errno == ENOENT;
}

bool TFolderHandle::RemoveFolder(const QString& name) const {
    const QByteArray raw = PlainName(name);
    // AT_REMOVEDIR removes only an empty folder and fails otherwise.
    return IsOpen() && !raw.isEmpty() && ::unlinkat(Fd(), raw.constData(), AT_REMOVEDIR) == 0;
}

bool TFolderHandle::MoveTo(const QString& name, const TFolderHandle& target, const QString& targetName,
                           bool replace) const {
    const QByteArray from = PlainName(name);
    const QByteArray to = PlainName(targetName);
    if (!IsOpen() || !target.IsOpen() || from.isEmpty() || to.isEmpty())
        return false;
    // RENAME_NOREPLACE makes an existing target a failure instead of a silent overwrite.
    if (::renameat2(Fd(), from.constData(), target.Fd(), to.constData(), replace ? 0 : RENAME_NOREPLACE) == 0)
        return true;
    // Only a move across file systems goes on to the copy below.
    if (errno != EXDEV)
        return false;
    // CopyInto never replaces a file, so an existing target file is removed first. A folder there
    // refuses the move.
    if (replace) {
        struct stat there {};
        if (::fstatat(target.Fd(), to.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISDIR(there.st_mode) || ::unlinkat(target.Fd(), to.constData(), 0) != 0))
            return false;
    }
    // Another file system: copied from the file itself (never through a link), then removed here.
    const int source = ::openat(Fd(), from.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0)
        return false;
    struct stat st {};
    // Only a regular file is copied. Anything else leaves both sides as they were.
    bool moved = ::fstat(source, &st) == 0 && S_ISREG(st.st_mode) &&
                 CopyInto(source, target.Fd(), to.constData(), st.st_mode);
    ::close(source);
    // If the source cannot be removed, the copy is removed again, so the file does not end up in
    // both folders.
    if (moved && ::unlinkat(Fd(), from.constData(), 0) != 0) {
        ::unlinkat(target.Fd(), to.constData(), 0);
        moved = false;
    }
    return moved;
}

bool TFolderHandle::WriteFile(const QString& name, const QByteArray& bytes, bool replace) const {
    const QByteArray raw = PlainName(name);
    if (!IsOpen() || raw.isEmpty())
        return false;
    // A hidden name of its own beside the file: never listed as a picture, never a file someone else
    // has made (O_EXCL).
    QByteArray temporary;
    int fd = -1;
    // Tries up to 100 names. For example, "a.jpg" in process 1234 first tries ".a.jpg.tmp1234-0".
    // An error other than EEXIST ends at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary =
            "." + raw.left(200) + ".tmp" + QByteArray::number(::getpid()) + "-" + QByteArray::number(attempt);
        fd =
            ::openat(Fd(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, bytes.constData(), bytes.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    // The rename comes only after the data is synced, so the name shows either the whole new
    // content or nothing new. Without replace, an existing file makes this fail and the temporary
    // file is removed.
    ok = ok &&
         ::renameat2(Fd(), temporary.constData(), Fd(), raw.constData(), replace ? 0 : RENAME_NOREPLACE) == 0;
    if (!ok)
        ::unlinkat(Fd(), temporary.constData(), 0);
    return ok;
}

// Turns raw name bytes into readable text: printable valid UTF-8 stays as it is, and every other
// byte becomes \xNN.
QString EscapedFileName(const QByteArray& raw) {
    QString text;
    const QByteArray::const_iterator end = raw.end();
    for (QByteArray::const_iterator at = raw.begin(); at != end;) {
        // The longest valid UTF-8 sequence starting here, or one byte escaped.
        const auto lead = static_cast<unsigned char>(*at);
        // The lead byte gives the sequence length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx
        // gives 4. A stray continuation byte or 0xF8 and above gives 0 and is escaped.
        int length = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
        if (length > 0 && end - at >= length) {
            const QByteArray piece(&*at, length);
            const QString decoded = QString::fromUtf8(piece);
            // Control characters below 0x20 and 0x7F are escaped. The round trip and replacement
            // checks reject invalid continuations. For example, C3 A9 becomes "é", while "a", FF,
            // "b" becomes "a\xffb".
            if (lead >= 0x20 && lead != 0x7F && decoded.toUtf8() == piece &&
                !decoded.contains(QChar::ReplacementCharacter)) {
                text += decoded;
                at += length;
                continue;
            }
        }
        // Two lowercase hex digits, zero-padded, for the single byte at this position.
        text += u"\\x%1"_s.arg(uint(lead), 2, 16, QLatin1Char('0'));
        ++at;
    }
    return text;
}
