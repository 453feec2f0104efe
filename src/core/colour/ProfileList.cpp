/*
 * Finds installed RGB ICC profiles: StandardProfileFolders builds the XDG search folders,
 * ProfileFiles walks each one recursively for .icc and .icm names, sorted within each folder, and
 * ListProfiles opens every file with Little CMS. Files that open, hold RGB data and pass
 * ProfileClassAllowed are listed with their English descriptions.
 */
#include "core/colour/ProfileList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <algorithm>
#include <array>
#include <lcms2.h>
#include <memory>
#include <utility>

namespace {

// cmsCloseProfile runs when the pointer leaves scope; unique_ptr never calls it for a null handle.
struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// The description buffer holds 127 characters and the terminating zero.
constexpr cmsUInt32Number kDescriptionBuffer = 128;

// The absolute folders of an XDG path list; an empty or unset variable gives the fallback.
QStringList XdgList(const char* variable, const QString& fallback) {
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty())
        value = fallback;
    QStringList folders;
    // Splits on ':' and skips empty parts: "/a::rel:/b/" gives "/a" and "/b", since the relative
    // "rel" is dropped and cleanPath removes the trailing slash.
    for (const QString& entry : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(entry))
            folders << QDir::cleanPath(entry);
    }
    return folders;
}

// Cleaned before comparing, so "/usr/share/" and "/usr/share" count as one folder.
void AddFolder(QStringList& folders, const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (!folders.contains(clean))
        folders << clean;
}

// Only the suffix decides; the contents are checked later by opening the file.
bool IsProfileName(const QString& fileName) {
    return fileName.endsWith(QLatin1String(".icc"), Qt::CaseInsensitive) ||
           fileName.endsWith(QLatin1String(".icm"), Qt::CaseInsensitive);
}

} // namespace

// Each of the five class signatures maps to one bit; with mask kClassDisplay | kClassOutput (10) a
// display profile passes and an input profile does not.
bool ProfileClassAllowed(std::uint32_t signature, std::uint32_t mask) {
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 5> kClasses{{
        {cmsSigInputClass, kClassInput},
        {cmsSigDisplayClass, kClassDisplay},
        {cmsSigColorSpaceClass, kClassColorSpace},
        {cmsSigOutputClass, kClassOutput},
        {cmsSigAbstractClass, kClassAbstract},
    }};
    for (const auto& [classSignature, bit] : kClasses) {
        if (classSignature == signature)
            return (mask & bit) != 0;
    }
    return false;
}

QStringList StandardProfileFolders() {
    const QString home = QDir::homePath();
    QStringList folders;
    // XDG_DATA_HOME names one folder; an empty or relative value counts as unset.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty value is not absolute either, so it falls back as well.
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = home + QStringLiteral("/.local/share");
    AddFolder(folders, dataHome + QStringLiteral("/icc"));
    AddFolder(folders, home + QStringLiteral("/.color/icc"));
    for (const QString& dir : XdgList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share")))
        AddFolder(folders, dir + QStringLiteral("/color/icc"));
    return folders;
}

QStringList ProfileFiles(const QStringList& folders) {
    QStringList files;
    for (const QString& folder : folders) {
        QStringList inFolder;
        // Hidden and system files are included; a folder that does not exist yields nothing.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (IsProfileName(path))
                inFolder << path;
        }
        // Sorted within each folder only, so earlier folders stay ahead of later ones.
        std::sort(inFolder.begin(), inFolder.end());
        files << inFolder;
    }
    return files;
}

QList<TProfileEntry> ListProfiles(const QStringList& folders, std::uint32_t mask) {
    QList<TProfileEntry> entries;
    for (const QString& path : ProfileFiles(folders)) {
        // Converted to the local 8-bit filename encoding for the C API.
        const QByteArray native = QFile::encodeName(path);
        const ProfilePtr profile{cmsOpenProfileFromFile(native.constData(), "r")};
        if (!profile)
            continue;
        if (cmsGetColorSpace(profile.get()) != cmsSigRgbData ||
            !ProfileClassAllowed(cmsGetDeviceClass(profile.get()), mask))
            continue;
        char description[kDescriptionBuffer] = {};
        cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", description,
                               kDescriptionBuffer);
        // Forces termination even if the engine filled the whole buffer.
        description[kDescriptionBuffer - 1] = '\0';
        entries.append({QString::fromLatin1(description), path});
    }
    return entries;
}

QList<TProfileEntry> InstalledProfiles(std::uint32_t mask) {
    return ListProfiles(StandardProfileFolders(), mask);
}
