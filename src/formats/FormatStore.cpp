#include "formats/FormatStore.h"

#include "common/NumText.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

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
    const auto folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& folder : folders) {
        const QString iniName = folder.filePath() + QStringLiteral("/Format.ini");
        if (!QFileInfo::exists(iniName))
            continue;
        const TIniFile ini(iniName);
        const QString main = QStringLiteral("Main");
        if (StrToFloatComma(ini.ReadString(main, QStringLiteral("Width"), QString()), 0) <= 0)
            continue;
        if (StrToFloatComma(ini.ReadString(main, QStringLiteral("Height"), QString()), 0) <= 0)
            continue;
        names.append(ini.ReadString(main, QStringLiteral("Name"), folder.fileName()));
    }
    return names;
}
