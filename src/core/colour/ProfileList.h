#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// Device classes of ICC profiles as bits of a class mask.
inline constexpr std::uint32_t kClassInput = 1;      // 'scnr'
inline constexpr std::uint32_t kClassDisplay = 2;    // 'mntr'
inline constexpr std::uint32_t kClassColorSpace = 4; // 'spac'
inline constexpr std::uint32_t kClassOutput = 8;     // 'prtr'
inline constexpr std::uint32_t kClassAbstract = 16;  // 'abst'
inline constexpr std::uint32_t kAllProfileClasses = 0xFFFF;

// True when the bit of the device class `signature` is set in `mask`. Classes outside the five above
// (device link, named colour, anything unknown) never pass.
bool ProfileClassAllowed(std::uint32_t signature, std::uint32_t mask);

// One installed profile: its description (what the operator picks) and its full path.
struct TProfileEntry {
    QString Description;
    QString FileName;

    bool operator==(const TProfileEntry&) const = default;
};

// The system's colour folders, in search order: $XDG_DATA_HOME/icc (default ~/.local/share/icc),
// ~/.color/icc, then color/icc under each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
// Relative entries of the variables are ignored; a folder named twice is kept once.
QStringList StandardProfileFolders();

// The *.icc and *.icm files (letter case ignored, hidden ones included) of the folders and their
// sub-folders: the folders in the given order, each one's files sorted by path. Folders that do not exist
// are skipped; links to folders are not followed.
QStringList ProfileFiles(const QStringList& folders);

// The RGB profiles among ProfileFiles(folders) whose device class passes `mask`, with their English
// descriptions (at most 127 characters). Files that do not open as profiles are left out without a
// message. Descriptions are neither made unique nor sorted.
QList<TProfileEntry> ListProfiles(const QStringList& folders, std::uint32_t mask);

// ListProfiles over StandardProfileFolders().
QList<TProfileEntry> InstalledProfiles(std::uint32_t mask);
