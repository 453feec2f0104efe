#include "spool/QueueScan.h"

#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

// Notes on the folder listing:
//  - Entries are read with readdir and classified with fstatat(AT_SYMLINK_NOFOLLOW), so a symbolic
//    link is never taken for the folder or file it points to, and FIFOs, sockets and devices are
//    never taken for pictures.
//  - A name whose bytes do not survive the round trip through QString (not valid in the file-name
//    encoding) is left out: the rest of the program could not open it by that name, and two such
//    names could even read as the same text.

namespace {

enum class EntryKind { Folder, RegularFile };

// Name order ignoring letter case (Unicode case folding); names that differ only in case are put
// in exact order, so the order is total and does not depend on the listing order.
bool NameLess(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

// Names of the entries of the given kind directly inside dir, unsorted. A folder that cannot be
// read gives what could be read (nothing when it cannot be opened).
QStringList ListEntries(const QString& dir, EntryKind kind) {
    QStringList names;
    if (dir.isEmpty())
        return names;
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return names;
    DIR* stream = ::fdopendir(dirFd);
    if (stream == nullptr) {
        ::close(dirFd);
        return names;
    }
    while (const dirent* entry = ::readdir(stream)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const bool wanted = kind == EntryKind::Folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
        if (!wanted)
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            continue;
        names.append(name);
    }
    ::closedir(stream); // closes dirFd too
    return names;
}

void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), NameLess);
}

QString JoinPath(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

} // namespace

QStringList ListOrderFolders(const QString& toPrint) {
    QStringList names = ListEntries(toPrint, EntryKind::Folder);
    SortNames(names);
    return names;
}

QStringList ListPictures(const QString& orderDir) {
    QStringList names = ListEntries(orderDir, EntryKind::RegularFile);
    names.removeIf([](const QString& name) { return !name.endsWith(u".bmp"_s, Qt::CaseInsensitive); });
    SortNames(names);
    return names;
}

QString FindPictureSettingsFile(const QString& orderDir, const QString& pictureName) {
    // The name must stay a plain name inside orderDir.
    if (pictureName.isEmpty() || pictureName.contains(u'/') || pictureName.contains(QChar(u'\0')))
        return {};
    const QString wanted = pictureName + u".ini"_s;
    const QStringList files = ListEntries(orderDir, EntryKind::RegularFile);
    if (files.contains(wanted))
        return JoinPath(orderDir, wanted);
    // Another spelling; with several, the first in name order, so the choice does not change.
    const QString* best = nullptr;
    for (const QString& name : files) {
        if (QString::compare(name, wanted, Qt::CaseInsensitive) == 0 &&
            (best == nullptr || NameLess(name, *best)))
            best = &name;
    }
    return best != nullptr ? JoinPath(orderDir, *best) : QString();
}

namespace {
TPictureSettings ReadSettingsFile(const QString& fileName) {
    TPictureSettings settings;
    if (fileName.isEmpty())
        return settings;
    const TIniFile ini(fileName);
    const QString section = u"Main"_s;
    settings.found = true;
    settings.Copies = ini.ReadInteger(section, u"Copies"_s, 0);
    settings.Format = ini.ReadString(section, u"Format"_s, QString());
    return settings;
}
} // namespace

TPictureSettings ReadPictureSettings(const QString& orderDir, const QString& pictureName) {
    return ReadSettingsFile(FindPictureSettingsFile(orderDir, pictureName));
}

TOrderFiles::TOrderFiles(const QString& orderDir) : m_dir(orderDir) {
    QStringList files = ListEntries(orderDir, EntryKind::RegularFile);
    SortNames(files); // the first spelling of a settings file in name order wins, as when looked for alone
    for (const QString& name : std::as_const(files)) {
        m_files.insert(name);
        if (name.endsWith(u".bmp"_s, Qt::CaseInsensitive))
            m_pictures.append(name);
        else if (name.endsWith(u".ini"_s, Qt::CaseInsensitive) && !m_settings.contains(name.toLower()))
            m_settings.insert(name.toLower(), name);
    }
}

QString TOrderFiles::SettingsFile(const QString& pictureName) const {
    if (pictureName.isEmpty() || pictureName.contains(u'/') || pictureName.contains(QChar(u'\0')))
        return {};
    const QString wanted = pictureName + u".ini"_s;
    if (m_files.contains(wanted))
        return JoinPath(m_dir, wanted);
    const auto other = m_settings.constFind(wanted.toLower());
    return other != m_settings.constEnd() ? JoinPath(m_dir, *other) : QString();
}

TPictureSettings TOrderFiles::Settings(const QString& pictureName) const {
    return ReadSettingsFile(SettingsFile(pictureName));
}

// A read lease can be taken only while nobody (this process included) has the file open for
// writing; the attempt fails with EAGAIN otherwise. The lease is given back at once.
//  - O_NONBLOCK: when another holder (Samba's kernel oplocks, for one) has a write lease, the open
//    fails with EWOULDBLOCK instead of waiting for the lease to be broken. Such a holder may be
//    writing, so the file counts as open for writing.
//  - While the lease is held, a process opening the file for writing breaks it, and the kernel
//    signals the lease holder, with SIGIO unless told otherwise. SIGIO ends a process that does not
//    handle it, so the notice is sent as SIGURG, which is ignored unless a handler is installed.
//  - Other failures (EACCES/EPERM: not the file's owner and no CAP_LEASE; EINVAL: the file system
//    has no leases) say nothing; the caller's time check still guards.
bool IsOpenForWriting(const QString& filePath) {
    const int fd = ::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EWOULDBLOCK;
    bool writing = false;
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        else
            writing = errno == EAGAIN;
    }
    ::close(fd);
    return writing;
}

namespace {
// Files not asked about for this long are forgotten; the map is swept at most this often.
constexpr qint64 kForgetMs = 60 * 1000;
} // namespace

TStabilityTracker::TStabilityTracker(Clock clock) : m_clock(std::move(clock)) {}

bool TStabilityTracker::IsStable(const QString& filePath) {
    const QDateTime now = m_clock();

    if (!m_lastSweep.isValid() || now < m_lastSweep || m_lastSweep.msecsTo(now) >= kForgetMs) {
        m_seen.removeIf(
            [&now](const QHash<QString, Seen>::iterator& it) { return it->asked.msecsTo(now) >= kForgetMs; });
        m_lastSweep = now;
    }

    QFileInfo info(filePath);
    info.refresh();
    if (!info.exists()) {
        m_seen.remove(filePath);
        return false;
    }
    if (IsOpenForWriting(filePath)) {
        // Whatever was seen before the writer came says nothing any more; watch afresh once it closes.
        m_seen.remove(filePath);
        return false;
    }

    const qint64 size = info.size();
    const QDateTime modified = info.lastModified().toUTC();

    Seen& seen = m_seen[filePath];
    // A clock that went back would otherwise hold the file back until it caught up again.
    if (seen.size != size || seen.modified != modified || !seen.since.isValid() || now < seen.since) {
        seen.size = size;
        seen.modified = modified;
        seen.since = now;
    }
    seen.asked = now;

    return modified.msecsTo(now) >= kQuietMs || seen.since.msecsTo(now) >= kQuietMs;
}
