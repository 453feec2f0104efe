/*
 * Maps format names to folders under a store root and reads and writes each folder's Format.ini.
 * Folder names come from NameToHex. FormatDir falls back to scanning every folder through
 * StoredFormats when the hex folder is missing; the path helpers, ReadFormatParams and
 * CreateFormatFiles all go through it. CreateFormatFiles and RenameFormatFiles trim the name
 * first, while the path helpers take names as given. A TIniWriteError thrown by a write becomes a
 * failure result.
 */
#include "core/formats/FormatStore.h"

#include "core/files/IniFile.h"
#include "core/files/NumText.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
const QString kMain = QStringLiteral("Main");
} // namespace

// rightJustified pads but never cuts: "A" gives "41", while a code unit above 0xFF gives three or
// four digits. An empty name gives an empty string.
QString NameToHex(const QString& s) {
    QString hex;
    hex.reserve(s.size() * 2);
    for (const QChar unit : s)
        hex += QString::number(unit.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return hex;
}

namespace {

// Every folder of the root holding a Format.ini, with the format's name as it is listed.
struct TStoredFormat {
    QFileInfo Folder;
    QString Name;
    bool Sized = false; // Width and Height are positive numbers
};

QList<TStoredFormat> StoredFormats(const QString& formatsRoot) {
    QList<TStoredFormat> formats;
    const QDir root(formatsRoot);
    // Hidden and system folders count too; "." and ".." are left out.
    const auto folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& folder : folders) {
        const QString iniName = folder.filePath() + QStringLiteral("/Format.ini");
        if (!QFileInfo::exists(iniName))
            continue;
        const TIniFile ini(iniName);
        TStoredFormat format;
        format.Folder = folder;
        // Without a Name key the format is listed under its folder's own name, the hex text.
        format.Name = ini.ReadString(kMain, QStringLiteral("Name"), folder.fileName());
        // A missing or unreadable Width or Height reads as 0, so the format counts as not sized.
        format.Sized = StrToFloatComma(ini.ReadString(kMain, QStringLiteral("Width"), QString()), 0) > 0 &&
                       StrToFloatComma(ini.ReadString(kMain, QStringLiteral("Height"), QString()), 0) > 0;
        formats.append(format);
    }
    return formats;
}

} // namespace

QStringList ListFormatNames(const QString& formatsRoot) {
    QStringList names;
    for (const TStoredFormat& format : StoredFormats(formatsRoot))
        if (format.Sized)
            names.append(format.Name);
    return names;
}

QString FormatDir(const QString& root, const QString& formatName) {
    // root must end with "/", since nothing is inserted between it and the hex name.
    const QString dir = root + NameToHex(formatName) + QLatin1Char('/');
    // An empty name gives the root folder itself, and no scan is made.
    if (formatName.isEmpty() || QFileInfo::exists(dir))
        return dir;
    // A format made under a name with blanks at its ends ("Trail ") has its folder named by them, but
    // its name reads back trimmed: the folder is found by the name the format is listed under.
    for (const TStoredFormat& format : StoredFormats(root))
        if (format.Name == formatName)
            return format.Folder.filePath() + QLatin1Char('/');
    // With no match, the hex path is returned even though it does not exist, which is what
    // CreateFormatFiles needs for a new folder.
    return dir;
}

QString FormatIniFile(const QString& root, const QString& formatName) {
    return FormatDir(root, formatName) + QStringLiteral("Format.ini");
}

QString PrintersIniFile(const QString& root, const QString& formatName) {
    return FormatDir(root, formatName) + QStringLiteral("Printers.ini");
}

QString PrinterSetupFile(const QString& root, const QString& formatName, const QString& printerName) {
    return FormatDir(root, formatName) + NameToHex(printerName) + QStringLiteral(".prt");
}

TFormatParams ReadFormatParams(const QString& root, const QString& formatName) {
    const TIniFile ini(FormatIniFile(root, formatName));
    TFormatParams p;
    p.Name = ini.ReadString(kMain, QStringLiteral("Name"), formatName);
    p.BillName = ini.ReadString(kMain, QStringLiteral("BillName"), formatName);
    p.Width = ini.ReadFloat(kMain, QStringLiteral("Width"), 0);
    p.Height = ini.ReadFloat(kMain, QStringLiteral("Height"), 0);
    p.MarginLeft = ini.ReadFloat(kMain, QStringLiteral("MarginLeft"), 3);
    p.MarginTop = ini.ReadFloat(kMain, QStringLiteral("MarginTop"), 3);
    p.MarginRight = ini.ReadFloat(kMain, QStringLiteral("MarginRight"), 3);
    p.MarginBottom = ini.ReadFloat(kMain, QStringLiteral("MarginBottom"), 3);
    p.Cost = ini.ReadFloat(kMain, QStringLiteral("Cost"), 0);
    return p;
}

TCreateResult CreateFormatFiles(const QString& root, const QString& untrimmedName, double width,
                                double height, bool costEnabled, double cost, const QString& billName) {
    const QString name = untrimmedName.trimmed();
    // An older untrimmed folder listed under the same name is found here too, so creating that
    // name again gives AlreadyExists.
    const QString dir = FormatDir(root, name);
    if (QFileInfo::exists(dir))
        return TCreateResult::AlreadyExists;
    // The mkdir result is only used at the end: if it fails, the writes are still attempted, and
    // the call returns Failed even when they do not throw.
    const bool created = QDir().mkdir(dir);
    try {
        TIniFile ini(dir + QStringLiteral("Format.ini"));
        ini.WriteString(kMain, QStringLiteral("Name"), name);
        ini.WriteString(kMain, QStringLiteral("BillName"), billName.isEmpty() ? name : billName);
        ini.WriteFloat(kMain, QStringLiteral("Width"), width);
        ini.WriteFloat(kMain, QStringLiteral("Height"), height);
        ini.WriteFloat(kMain, QStringLiteral("Cost"), cost);
        ini.WriteBool(kMain, QStringLiteral("CostEnabled"), costEnabled);
    } catch (const TIniWriteError&) {
        return TCreateResult::Failed;
    }
    return created ? TCreateResult::Created : TCreateResult::Failed;
}

bool RenameFormatFiles(const QString& root, const QString& oldName, const QString& untrimmedNewName,
                       double width, double height, double& oldWidth, double& oldHeight) {
    const QString newName = untrimmedNewName.trimmed();
    QString oldDir = FormatDir(root, oldName);
    // The trailing "/" is removed so the path can be compared with newDir, which has none, and
    // passed to rename.
    oldDir.chop(1);
    const QString newDir = root + NameToHex(newName);
    oldWidth = 0;
    oldHeight = 0;
    // When both names map to the same folder, as on a resize or a change only in outer blanks,
    // nothing is moved and only the keys are rewritten.
    if (oldDir != newDir) {
        // One move of the whole folder; never onto an existing one (rename() would replace an empty folder).
        if (QFileInfo::exists(newDir) || NameToHex(newName).isEmpty())
            return false;
        if (std::rename(QFile::encodeName(oldDir).constData(), QFile::encodeName(newDir).constData()) != 0)
            return false;
    }
    try {
        TIniFile ini(newDir + QStringLiteral("/Format.ini"));
        // The old sizes are read before they are overwritten; a missing key reads as 0.
        oldWidth = StrToFloatComma(ini.ReadString(kMain, QStringLiteral("Width"), QStringLiteral("0")), 0);
        oldHeight = StrToFloatComma(ini.ReadString(kMain, QStringLiteral("Height"), QStringLiteral("0")), 0);
        ini.WriteString(kMain, QStringLiteral("Name"), newName);
        // A bill name that was the format's name follows it.
        if (oldName != newName && ini.ReadString(kMain, QStringLiteral("BillName"), QString()) == oldName)
            ini.WriteString(kMain, QStringLiteral("BillName"), newName);
        ini.WriteFloat(kMain, QStringLiteral("Width"), width);
        ini.WriteFloat(kMain, QStringLiteral("Height"), height);
    } catch (const TIniWriteError&) {
        return false;
    }
    return true;
}
