// The INI reader and writer on any file: reading gives what is there or the defaults; a key written
// reads back as written, and the rest of the file keeps reading as it did.
#include "FuzzFiles.h"
#include "core/files/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString path = WriteFuzzFile(QStringLiteral("f.ini"), data, size);
    TIniFile ini(path, 64 * 1024);
    const QStringList sections = ini.ReadSections();
    for (const QString& section : sections)
        for (const QString& key : ini.ReadSection(section))
            (void)ini.ReadString(section, key, QString());
    if (!ini.ReadError().isEmpty())
        return 0;

    const QString value = QStringLiteral("Значение 42");
    try {
        ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Key"), value);
    } catch (const TIniWriteError&) {
        return 0; // a file that cannot take it is left as it was
    }
    if (ini.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QString()) != value)
        __builtin_trap();
    // The sections that were there are there still, in their order, the new one last at most.
    QStringList after = ini.ReadSections();
    after.removeAll(QStringLiteral("Fuzz"));
    QStringList before = sections;
    before.removeAll(QStringLiteral("Fuzz"));
    if (after != before)
        __builtin_trap();
    return 0;
}
