#pragma once

#include "core/files/FolderHandle.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Looking at the ToPrint folder: orders, their pictures, the pictures' settings files, and whether a
// picture has been written completely. Name order ignores letter case, as Windows enumerates.

// A settings file larger than this is not read.
constexpr qint64 kMaxSettingsBytes = 64 * 1024;

// An entry a listing passed over that the operator should hear of: a name that is not valid in the
// file-name encoding (given with its bytes escaped), or something named as a picture that is not a
// regular file.
struct TPassedOver {
    QString Name;   // the entry's name, escaped where it is not valid text
    QString Reason; // why it is passed over
    bool operator==(const TPassedOver&) const = default;
};

// Names of the order folders directly inside the open ToPrint folder (hidden ones too, never "." and
// ".."), in name order ignoring letter case. Symbolic links, files and anything else but a folder are
// not orders: they go to `passedOver` when given, as do folders whose names are not valid text. Throws
// TFolderError when the folder cannot be read.
QStringList ListOrderFolders(const TFolderHandle& toPrint, QList<TPassedOver>* passedOver = nullptr);
// The same by path; nothing when the folder cannot be opened or read.
QStringList ListOrderFolders(const QString& toPrint);

// File names of the pictures directly inside the order folder: regular files whose name is a picture's
// (IsPictureName, core/pictures/PictureNames.h: *.jpg, *.jpeg, *.png, *.tif, *.tiff, *.bmp in any letter
// case; hidden ones too), in name order ignoring letter case.
QStringList ListPictures(const QString& orderDir);

// The picture's settings file: its full file name + ".ini", found in any letter case; the exact
// spelling is preferred. Empty when there is none.
QString FindPictureSettingsFile(const QString& orderDir, const QString& pictureName);

struct TPictureSettings {
    bool found = false; // the settings file exists
    qint32 Copies = 0;  // Main/Copies, default 0
    QString Format;     // Main/Format, default empty
    QString ReadError;  // why the settings file exists but cannot be read (too large, not readable)
    // Printable: the file reads, a format is named and Copies is at least 1 with its low 16 bits not 0
    // (the copies field of a settings block is 16 bits wide; larger counts are capped when printing).
    bool Printable() const {
        return found && ReadError.isEmpty() && !Format.isEmpty() && Copies >= 1 && (Copies & 0xFFFF) != 0;
    }
};

TPictureSettings ReadPictureSettings(const QString& orderDir, const QString& pictureName);
// The settings file `settingsName` of the open order folder, read through the folder (never through a
// link, never more than kMaxSettingsBytes). An empty name: no settings file.
TPictureSettings ReadPictureSettings(const TFolderHandle& orderFolder, const QString& settingsName);

// One order folder listed once: its pictures (as ListPictures) and the settings file of each (as
// FindPictureSettingsFile) without listing the folder again, so a pass over an order of n pictures
// costs one listing, not n. The folder stays open: everything read or removed later goes through it.
class TOrderFiles {
public:
    TOrderFiles() = default;
    // Lists the open folder. Throws TFolderError when it cannot be read.
    explicit TOrderFiles(const TFolderHandle& orderFolder);
    // Opens and lists the folder at the path; empty when it cannot be opened or read.
    explicit TOrderFiles(const QString& orderDir);

    const QString& Dir() const { return m_dir; }
    const TFolderHandle& Folder() const { return m_folder; }
    const QStringList& Pictures() const { return m_pictures; }
    // Entries named as pictures that are not regular files, folders and links of any name, and names
    // that are not valid text.
    const QList<TPassedOver>& PassedOver() const { return m_passedOver; }
    // The settings file's name in the folder, empty when there is none.
    QString SettingsName(const QString& pictureName) const;
    // The same listing reached through another handle of the same folder (opened again on a later pass).
    TOrderFiles WithFolder(const TFolderHandle& folder) const;
    // The settings file's full path, empty when there is none.
    QString SettingsFile(const QString& pictureName) const;
    TPictureSettings Settings(const QString& pictureName) const;

private:
    QString m_dir;
    TFolderHandle m_folder;
    QList<TPassedOver> m_passedOver;
    QStringList m_pictures;
    QSet<QString> m_files;              // every regular file's name
    QHash<QString, QString> m_settings; // a settings file's name in lower case -> its first spelling
};

// Milliseconds of the system's steady clock: it never goes back and never jumps with the wall clock.
qint64 SteadyMs();

// Whether a picture file is complete: no process has it open for writing, and its size and
// modification time have stayed as they are for a second of this tracker's clock since it first saw
// them so. The file's own times are never held against our clock, so a writer whose clock runs behind
// or ahead changes nothing. Forgets files it has not been asked about for a while.
class TStabilityTracker {
public:
    // A steady clock in milliseconds (tests set their own).
    using Clock = std::function<qint64()>;
    explicit TStabilityTracker(Clock clock = SteadyMs);

    bool IsStable(const QString& filePath);
    // The entry `name` of the open folder, looked at through the folder; quiet for `quietMs`.
    bool IsStable(const TFolderHandle& folder, const QString& name, qint64 quietMs = kQuietMs);

    static constexpr qint64 kQuietMs = 1000;

private:
    struct Seen {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 sinceMs = 0; // when this size and time were first seen
        qint64 askedMs = 0; // when the file was last asked about
    };
    Clock m_clock;
    QHash<QString, Seen> m_seen;
    std::optional<qint64> m_lastSweepMs; // when files not asked about for a while were last forgotten
};

// True when some process has the file open for writing (where the system can tell).
bool IsOpenForWriting(const QString& filePath);
bool IsOpenForWriting(const TFolderHandle& folder, const QString& name);
