/*
 * Maps format and printer names to folders and files under a store root, reads and writes each
 * format's Format.ini through TIniFile, and creates or renames format folders. Every path goes
 * through NameToHex, so any name becomes a file or folder name made of hexadecimal digits only.
 * The root is joined as given, and no separator is added before the hex name.
 */
#include "formats/FormatStore.h"

#include "common/NumText.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {
const QString kMain = QStringLiteral("Main");
} // namespace

QString NameToHex(const QString& s) {
    QString hex;
    hex.reserve(s.size() * 2);
    for (const QChar unit : s)
        hex += QString::number(unit.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    return hex;
}

QStringList ListFormatNames(const QString& formatsRoot) {
    QStringList names;
    const QDir root(formatsRoot);
    // Hidden and system entries are included so that no format folder is passed over; plain files
    // are not listed, and a folder without Format.ini is skipped.
    const auto folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& folder : folders) {
        const QString iniName = folder.filePath() + QStringLiteral("/Format.ini");
        if (!QFileInfo::exists(iniName))
            continue;
        const TIniFile ini(iniName);
        const QString main = QStringLiteral("Main");
        // A missing or unparsable Width falls back to the 0 passed here and drops the folder, as
        // does a zero or negative one.
        if (StrToFloatComma(ini.ReadString(main, QStringLiteral("Width"), QString()), 0) <= 0)
            continue;
        if (StrToFloatComma(ini.ReadString(main, QStringLiteral("Height"), QString()), 0) <= 0)
            continue;
        names.append(ini.ReadString(main, QStringLiteral("Name"), folder.fileName()));
    }
    return names;
}

QString FormatDir(const QString& root, const QString& formatName) {
    return root + NameToHex(formatName) + QLatin1Char('/');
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
    // When a key is missing, Name and BillName fall back to the requested name, the size falls
    // back to 0 and each margin falls back to 3.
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

TCreateResult CreateFormatFiles(const QString& root, const QString& name, double width, double height,
                                bool costEnabled, double cost, const QString& billName) {
    const QString dir = FormatDir(root, name);
    // An existing folder with that hex name is never written into; the caller gets AlreadyExists
    // before anything is touched.
    if (QFileInfo::exists(dir))
        return TCreateResult::AlreadyExists;
    // If mkdir failed, the result at the end is Failed even when none of the ini writes raised.
    const bool created = QDir().mkdir(dir);
    try {
        TIniFile ini(dir + QStringLiteral("Format.ini"));
        ini.WriteString(kMain, QStringLiteral("Name"), name);
        ini.WriteString(kMain, QStringLiteral("BillName"), billName.isEmpty() ? name : billName);
        ini.WriteFloat(kMain, QStringLiteral("Width"), width);
        ini.WriteFloat(kMain, QStringLiteral("Height"), height);
        ini.WriteFloat(kMain, QStringLiteral("Cost"), cost);
        ini.WriteBool(kMain, QStringLiteral("CostEnabled"), costEnabled);
    } catch (const IniWriteError&) {
        return TCreateResult::Failed;
    }
    return created ? TCreateResult::Created : TCreateResult::Failed;
}

bool RenameFormatFiles(const QString& root, const QString& oldName, const QString& newName, double width,
                       double height, double& oldWidth, double& oldHeight) {
    // These paths, unlike FormatDir, have no trailing separator, because rename() takes plain
    // folder paths.
    const QString oldDir = root + NameToHex(oldName);
    const QString newDir = root + NameToHex(newName);
    oldWidth = 0;
    oldHeight = 0;
    if (oldDir != newDir) {
        // One move of the whole folder; never onto an existing one (rename() would replace an empty folder).
        if (QFileInfo::exists(newDir) || NameToHex(newName).isEmpty())
            return false;
        if (std::rename(QFile::encodeName(oldDir).constData(), QFile::encodeName(newDir).constData()) != 0)
            return false;
    }
    try {
        TIniFile ini(newDir + QStringLiteral("/Format.ini"));
        // The previous size is read before it is overwritten and is handed back through oldWidth
        // and oldHeight; both stay 0 when the move fails.
        oldWidth = StrToFloatComma(ini.ReadString(kMain, QStringLiteral("Width"), QStringLiteral("0")), 0);
        oldHeight = StrToFloatComma(ini.ReadString(kMain, QStringLiteral("Height"), QStringLiteral("0")), 0);
        ini.WriteString(kMain, QStringLiteral("Name"), newName);
        ini.WriteFloat(kMain, QStringLiteral("Width"), width);
        ini.WriteFloat(kMain, QStringLiteral("Height"), height);
    } catch (const IniWriteError&) {
        return false;
    }
    return true;
}
