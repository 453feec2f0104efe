/*
 * Reads from an INI file by name without touching the disk. Every Read call returns the default it
 * is given, and every write, erase and delete does nothing. Section lists are empty, and the
 * existence checks answer false. IniWriteError builds its message as "name: reason" and keeps the
 * file name on its own.
 */
#include "platform/IniFile.h"

// Placeholder until the INI layer lands.
IniWriteError::IniWriteError(const QString& fileName, const QString& reason)
    : std::runtime_error((fileName + QStringLiteral(": ") + reason).toStdString()), m_fileName(fileName) {}
TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}
// Section and key are ignored, so ReadString("S", "K", "x") gives "x".
QString TIniFile::ReadString(const QString&, const QString&, const QString& def) const { return def; }
qint32 TIniFile::ReadInteger(const QString&, const QString&, qint32 def) const { return def; }
bool TIniFile::ReadBool(const QString&, const QString&, bool def) const { return def; }
double TIniFile::ReadFloat(const QString&, const QString&, double def) const { return def; }
void TIniFile::WriteString(const QString&, const QString&, const QString&) {}
void TIniFile::WriteInteger(const QString&, const QString&, qint32) {}
void TIniFile::WriteBool(const QString&, const QString&, bool) {}
void TIniFile::WriteFloat(const QString&, const QString&, double) {}
QStringList TIniFile::ReadSections() const { return {}; }
QStringList TIniFile::ReadSection(const QString&) const { return {}; }
bool TIniFile::SectionExists(const QString&) const { return false; }
bool TIniFile::ValueExists(const QString&, const QString&) const { return false; }
void TIniFile::EraseSection(const QString&) {}
void TIniFile::DeleteKey(const QString&, const QString&) {}
