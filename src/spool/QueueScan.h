#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

// Looking at the ToPrint folder: orders, their pictures, the pictures' settings files, and whether a
// picture has been written completely. Name order ignores letter case, as Windows enumerates.

// Names of the order folders directly inside toPrint (hidden ones too, never "." and ".."), in name
// order ignoring letter case. Symbolic links are not orders.
QStringList ListOrderFolders(const QString& toPrint);

// File names of the pictures directly inside the order folder: regular files whose name ends with
// ".bmp" in any letter case (hidden ones too), in name order ignoring letter case.
QStringList ListPictures(const QString& orderDir);

// The picture's settings file: its full file name + ".ini", found in any letter case; the exact
// spelling is preferred. Empty when there is none.
QString FindPictureSettingsFile(const QString& orderDir, const QString& pictureName);

struct TPictureSettings {
    bool found = false; // the settings file exists
    qint32 Copies = 0;  // Main/Copies, default 0
    QString Format;     // Main/Format, default empty
    // Printable: a format is named and Copies is at least 1 with its low 16 bits not 0 (the copies
    // field of a settings block is 16 bits wide; larger counts are capped when printing).
    bool Printable() const { return found && !Format.isEmpty() && Copies >= 1 && (Copies & 0xFFFF) != 0; }
};

TPictureSettings ReadPictureSettings(const QString& orderDir, const QString& pictureName);

// One order folder listed once: its pictures (as ListPictures) and the settings file of each (as
// FindPictureSettingsFile) without listing the folder again, so a pass over an order of n pictures
// costs one listing, not n.
class TOrderFiles {
public:
    TOrderFiles() = default;
    explicit TOrderFiles(const QString& orderDir);

    const QString& Dir() const { return m_dir; }
    const QStringList& Pictures() const { return m_pictures; }
    // The settings file's full path, empty when there is none.
    QString SettingsFile(const QString& pictureName) const;
    TPictureSettings Settings(const QString& pictureName) const;

private:
    QString m_dir;
    QStringList m_pictures;
    QSet<QString> m_files;              // every regular file's name
    QHash<QString, QString> m_settings; // a settings file's name in lower case -> its first spelling
};

// Whether a picture file is complete: no process has it open for writing, and its size and
// modification time have not changed for a second (by the file's time, or, for a time in the future,
// by what this tracker has seen). Forgets files it has not been asked about for a while.
class TStabilityTracker {
public:
    using Clock = std::function<QDateTime()>;
    explicit TStabilityTracker(Clock clock = [] { return QDateTime::currentDateTimeUtc(); });

    bool IsStable(const QString& filePath);

    static constexpr qint64 kQuietMs = 1000;

private:
    struct Seen {
        qint64 size = -1;
        QDateTime modified;
        QDateTime since; // when this size and time were first seen
        QDateTime asked; // when the file was last asked about
    };
    Clock m_clock;
    QHash<QString, Seen> m_seen;
    QDateTime m_lastSweep; // when files not asked about for a while were last forgotten
};

// True when some process has the file open for writing (where the system can tell).
bool IsOpenForWriting(const QString& filePath);
