#include "core/engine/QueueScan.h"

#include "core/files/FileSizeLimit.h"
#include "core/files/IniFile.h"
#include "core/pictures/PictureNames.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

// Notes on the folder listing:
//  - Entries are read from an open folder and classified without following links (TFolderHandle), so
//    a symbolic link is never taken for the folder or file it points to, and FIFOs, sockets and
//    devices are never taken for pictures.
//  - A name whose bytes do not survive the round trip through QString (not valid in the file-name
//    encoding) is left out: the rest of the program could not open it by that name, and two such
//    names could even read as the same text. The listing hands it back to be told once.

namespace {

// Name order ignoring letter case (Unicode case folding); names that differ only in case are put
// in exact order, so the order is total and does not depend on the listing order.
bool NameLess(const QString& a, const QString& b) {
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

void SortNames(QStringList& names) {
    std::sort(names.begin(), names.end(), NameLess);
}

QString JoinPath(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString NameNotText() {
    return u"имя файла не в кодировке UTF-8"_s;
}

QString NotAnOrder(TFolderHandle::TEntry::TKind kind) {
    switch (kind) {
    case TFolderHandle::TEntry::TKind::Link:
        return u"символическая ссылка, а не папка заказа"_s;
    case TFolderHandle::TEntry::TKind::RegularFile:
        return u"файл, а не папка заказа"_s;
    default:
        return u"не папка заказа"_s;
    }
}

} // namespace

QStringList ListOrderFolders(const TFolderHandle& toPrint, QList<TPassedOver>* passedOver) {
    QStringList names;
    for (const TFolderHandle::TEntry& entry : toPrint.Entries()) {
        if (entry.Kind != TFolderHandle::TEntry::TKind::Folder) {
            // Only folders are orders; whatever else lies there is told, never opened (a FIFO would
            // hold the pass).
            if (passedOver)
                passedOver->append({EscapedFileName(entry.Raw), NotAnOrder(entry.Kind)});
            continue;
        }
        if (!entry.Readable()) {
            if (passedOver)
                passedOver->append({EscapedFileName(entry.Raw), NameNotText()});
            continue;
        }
        names.append(entry.Name);
    }
    SortNames(names);
    return names;
}

QStringList ListOrderFolders(const QString& toPrint) {
    try {
        return ListOrderFolders(TFolderHandle::Open(toPrint));
    } catch (const TFolderError&) {
        return {};
    }
}

QStringList ListPictures(const QString& orderDir) {
    return TOrderFiles(orderDir).Pictures();
}

QString FindPictureSettingsFile(const QString& orderDir, const QString& pictureName) {
    return TOrderFiles(orderDir).SettingsFile(pictureName);
}

TPictureSettings ReadPictureSettings(const TFolderHandle& orderFolder, const QString& settingsName) {
    TPictureSettings settings;
    if (settingsName.isEmpty())
        return settings;
    TFileHandle file;
    try {
        file = orderFolder.OpenFile(settingsName);
    } catch (const TFolderError& error) {
        if (!orderFolder.StatOf(settingsName))
            return settings; // gone meanwhile
        settings.found = true;
        settings.ReadError = QString::fromUtf8(error.what());
        return settings;
    }
    settings.found = true;
    // The open file's size, before anything is read: one above the limit is refused with its size.
    if (const qint64 size = file.Stat().st_size; size > kMaxSettingsBytes) {
        settings.ReadError = u"файл слишком велик: %1"_s.arg(SizeText(size));
        return settings;
    }
    const TIniContents ini(file.Fd(), kMaxSettingsBytes);
    settings.ReadError = ini.ReadError();
    const QString section = u"Main"_s;
    settings.Copies = ini.ReadInteger(section, u"Copies"_s, 0);
    settings.Format = ini.ReadString(section, u"Format"_s, QString());
    return settings;
}

TPictureSettings ReadPictureSettings(const QString& orderDir, const QString& pictureName) {
    const TOrderFiles files(orderDir);
    return files.Settings(pictureName);
}

TOrderFiles::TOrderFiles(const TFolderHandle& orderFolder)
    : m_dir(orderFolder.Path()), m_folder(orderFolder) {
    QStringList files;
    for (const TFolderHandle::TEntry& entry : orderFolder.Entries()) {
        if (!entry.Readable()) {
            m_passedOver.append({EscapedFileName(entry.Raw), NameNotText()});
            continue;
        }
        if (entry.Kind == TFolderHandle::TEntry::TKind::RegularFile)
            files.append(entry.Name);
        else if (IsPictureName(entry.Raw) || entry.Kind == TFolderHandle::TEntry::TKind::Folder ||
                 entry.Kind == TFolderHandle::TEntry::TKind::Link)
            m_passedOver.append(
                {entry.Name, entry.Kind == TFolderHandle::TEntry::TKind::Folder ? u"папка, а не файл"_s
                             : entry.Kind == TFolderHandle::TEntry::TKind::Link ? u"ссылка, а не файл"_s
                                                                                : u"не обычный файл"_s});
    }
    SortNames(files); // the first spelling of a settings file in name order wins, as when looked for alone
    for (const QString& name : std::as_const(files)) {
        m_files.insert(name);
        if (IsPictureName(name))
            m_pictures.append(name);
        else if (name.endsWith(u".ini"_s, Qt::CaseInsensitive) && !m_settings.contains(name.toLower()))
            m_settings.insert(name.toLower(), name);
    }
}

TOrderFiles::TOrderFiles(const QString& orderDir) : m_dir(orderDir) {
    try {
        *this = TOrderFiles(TFolderHandle::Open(orderDir));
        m_dir = orderDir;
    } catch (const TFolderError&) {
        // Nothing to list.
    }
}

QString TOrderFiles::SettingsName(const QString& pictureName) const {
    if (pictureName.isEmpty() || pictureName.contains(u'/') || pictureName.contains(QChar(u'\0')))
        return {};
    const QString wanted = pictureName + u".ini"_s;
    if (m_files.contains(wanted))
        return wanted;
    const auto other = m_settings.constFind(wanted.toLower());
    return other != m_settings.constEnd() ? *other : QString();
}

TOrderFiles TOrderFiles::WithFolder(const TFolderHandle& folder) const {
    TOrderFiles files = *this;
    files.m_folder = folder;
    return files;
}

QString TOrderFiles::SettingsFile(const QString& pictureName) const {
    const QString name = SettingsName(pictureName);
    return name.isEmpty() ? QString() : JoinPath(m_dir, name);
}

TPictureSettings TOrderFiles::Settings(const QString& pictureName) const {
    return ReadPictureSettings(m_folder, SettingsName(pictureName));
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
namespace {
bool LeaseRefused(int fd) {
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
} // namespace

bool IsOpenForWriting(const QString& filePath) {
    return LeaseRefused(::open(QFile::encodeName(filePath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool IsOpenForWriting(const TFolderHandle& folder, const QString& name) {
    const QByteArray raw = QFile::encodeName(name);
    if (!folder.IsOpen() || raw.isEmpty() || raw.contains('/'))
        return false;
    return LeaseRefused(
        ::openat(folder.Fd(), raw.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

namespace {
// Files not asked about for this long are forgotten; the map is swept at most this often.
constexpr qint64 kForgetMs = 60 * 1000;
} // namespace

qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TStabilityTracker::TStabilityTracker(Clock clock) : m_clock(std::move(clock)) {}

bool TStabilityTracker::IsStable(const QString& filePath) {
    const QFileInfo info(filePath);
    try {
        return IsStable(TFolderHandle::Open(info.absolutePath()), info.fileName());
    } catch (const TFolderError&) {
        m_seen.remove(filePath);
        return false;
    }
}

bool TStabilityTracker::IsStable(const TFolderHandle& folder, const QString& name, qint64 quietMs) {
    const QString filePath = folder.PathOf(name);
    const qint64 now = m_clock();

    if (!m_lastSweepMs || now < *m_lastSweepMs || now - *m_lastSweepMs >= kForgetMs) {
        m_seen.removeIf(
            [now](const QHash<QString, Seen>::iterator& it) { return now - it->askedMs >= kForgetMs; });
        m_lastSweepMs = now;
    }

    const std::optional<struct stat> info = folder.StatOf(name);
    if (!info) {
        m_seen.remove(filePath);
        return false;
    }
    if (IsOpenForWriting(folder, name)) {
        // Whatever was seen before the writer came says nothing any more; watch afresh once it closes.
        m_seen.remove(filePath);
        return false;
    }

    const qint64 size = info->st_size;
    const qint64 modifiedNs = qint64(info->st_mtim.tv_sec) * 1000000000 + info->st_mtim.tv_nsec;
    const auto known = m_seen.find(filePath);
    if (known == m_seen.end() || known->size != size || known->modifiedNs != modifiedNs) {
        // Seen as it is for the first time: the quiet time counts from now.
        m_seen.insert(filePath, Seen{size, modifiedNs, now, now});
        return quietMs <= 0;
    }
    known->askedMs = now;
    return now - known->sinceMs >= quietMs;
}
