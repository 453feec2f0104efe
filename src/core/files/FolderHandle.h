#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

// A folder held open. What is inside is reached by name from the handle (openat, fstatat, unlinkat,
// renameat), never by walking a path again: a folder renamed, or swapped for a symbolic link after it
// was opened, changes nothing that is done through its handle. Names are plain names inside the
// folder (no "/", not "." or ".."); nothing is ever opened through a symbolic link.

// Whether the name is a plain name of one entry inside a folder (not empty, not "." or "..", no "/"
// and no NUL): never a path.
bool IsPlainName(const QString& name);

// Why a folder or a file in it cannot be opened; the text names it and gives the system's reason.
class TFolderError : public std::runtime_error {
public:
    explicit TFolderError(const QString& text);
};

// An open file, closed with the last copy of the handle.
class TFileHandle {
public:
    TFileHandle() = default;
    bool IsOpen() const { return m_fd != nullptr; }
    int Fd() const { return m_fd ? *m_fd : -1; }
    const struct stat& Stat() const { return m_stat; }

private:
    friend class TFolderHandle;
    std::shared_ptr<const int> m_fd;
    struct stat m_stat {};
};

class TFolderHandle {
public:
    // One entry as the folder lists it.
    struct TEntry {
        QString Name;   // as text (empty when the bytes are not a valid name in the file-name encoding)
        QByteArray Raw; // the name's own bytes
        enum class TKind { Folder, RegularFile, Link, Other } Kind = TKind::Other;
        bool Readable() const { return !Name.isEmpty(); }
    };

    TFolderHandle() = default;

    // Opens the folder at `path`: a real folder, not a symbolic link. Throws TFolderError.
    static TFolderHandle Open(const QString& path);
    // The same after making the folder (and those above it) when missing. Throws TFolderError.
    static TFolderHandle Make(const QString& path);
    // Opens the folder `name` directly inside this one: a real folder (not a link) on the same file
    // system as this one. Throws TFolderError.
    TFolderHandle OpenFolder(const QString& name) const;
    // The same after making the folder `name` when it is not there. Throws TFolderError.
    TFolderHandle MakeFolder(const QString& name) const;

    bool IsOpen() const { return m_fd != nullptr; }
    int Fd() const { return m_fd ? *m_fd : -1; }
    // The path it was opened by, for messages (it may have moved since).
    const QString& Path() const { return m_path; }
    // Path() + "/" + name, for messages.
    QString PathOf(const QString& name) const;
    // The folder's own status, as it is now.
    struct stat Stat() const;

    // Every entry but "." and "..", in the order the system lists them. Throws TFolderError when the
    // folder cannot be read.
    QList<TEntry> Entries() const;
    // The entry's status without following a link; nothing when it is not there (or the name is not a
    // plain name).
    std::optional<struct stat> StatOf(const QString& name) const;
    // A regular file inside, opened for reading without following a link and without waiting (a FIFO
    // is never opened for reading). Throws TFolderError naming it: not there, a link, not a regular
    // file, not readable.
    TFileHandle OpenFile(const QString& name) const;
    // Removes the file (a link itself, never its target); true when it is gone (or was not there when
    // `missingIsGone`).
    bool Remove(const QString& name, bool missingIsGone = false) const;
    // Removes the folder `name` when it is empty.
    bool RemoveFolder(const QString& name) const;
    // Moves the file `name` to `targetName` in `target`, replacing a file there only when `replace`;
    // across file systems it is copied from its own descriptor and then removed here. False when it
    // stays here.
    bool MoveTo(const QString& name, const TFolderHandle& target, const QString& targetName,
                bool replace = false) const;
    // Writes `bytes` as the regular file `name`: into a new file beside it, then renamed to its name (a
    // link of that name is replaced itself, never written through; without `replace` nothing of that
    // name is replaced). False when it fails.
    bool WriteFile(const QString& name, const QByteArray& bytes, bool replace = true) const;

private:
    // Opens the folder `raw` of the folder `parentFd` (AT_FDCWD: a path), named `path` in messages.
    static TFolderHandle OpenAt(int parentFd, const QByteArray& raw, const QString& path);

    std::shared_ptr<const int> m_fd;
    QString m_path;
    dev_t m_device = 0;
};

// A file's time of last change, in milliseconds since the epoch (UTC).
inline qint64 ModifiedMs(const struct stat& status) {
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

// A file name as readable text: bytes that are not valid in the file-name encoding are written as \xNN.
QString EscapedFileName(const QByteArray& raw);
