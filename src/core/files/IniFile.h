#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

// Private-profile INI files with the Windows semantics the program relies on. Every call opens the
// file anew, without waiting: only regular files are read (a FIFO or a folder reads as unreadable). Sections
// and keys are compared without regard to letter case (Unicode, so Cyrillic names match). Reading never
// fails: a missing file, section or key gives the default. Writing keeps every other line of the file and
// replaces the file atomically; a write that fails throws TIniWriteError naming the file.
//
// Encodings: a new file is UTF-8 without BOM, lines ended by CR LF. An existing file keeps its
// encoding: UTF-16LE with BOM, UTF-8 with BOM, UTF-8 without BOM, or (8-bit text that is not valid
// UTF-8) Windows-1251. A Windows-1251 file that would have to hold a character the code page lacks is
// rewritten as UTF-8 with BOM instead, so nothing written is ever lost.

class TIniWriteError : public std::runtime_error {
public:
    TIniWriteError(const QString& fileName, const QString& reason);
    const QString& fileName() const { return m_fileName; }

private:
    QString m_fileName;
    qint64 m_maxBytes = -1; // no limit
};

class TIniFile {
public:
    // A file larger than kMaxStoreFileBytes (FileSizeLimit.h) is never read.
    explicit TIniFile(QString fileName);
    // A file larger than maxBytes (none when negative) is never read: reading it gives the defaults (as
    // a missing file does), writing it throws (the file stays as it is), ReadError says why, and the
    // file is told once (ReportTooLarge).
    TIniFile(QString fileName, qint64 maxBytes);

    const QString& FileName() const { return m_fileName; }

    // Why the file cannot be read now ("it is larger than 65536 bytes", "it is not a regular file",
    // "cannot read it: <system text>"); empty when it reads, or does not exist.
    QString ReadError() const;

    // Value trimmed of surrounding blanks, one pair of matching surrounding quotes (" or ')
    // removed, at most 2047 characters.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // ReadString converted with StrToIntDefault.
    qint32 ReadInteger(const QString& section, const QString& key, qint32 def) const;
    // ReadInteger != 0.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // ReadString converted with StrToFloatComma.
    double ReadFloat(const QString& section, const QString& key, double def) const;

    // Replaces the key's line in its section or appends it at the end of the section; a missing
    // section is appended at the end of the file. Throws TIniWriteError.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, qint32 value);
    void WriteBool(const QString& section, const QString& key, bool value);    // "1" / "0"
    void WriteFloat(const QString& section, const QString& key, double value); // FloatToStrComma

    // Section names in file order (the first spelling of each, duplicates left out).
    QStringList ReadSections() const;
    // Key names of a section in file order.
    QStringList ReadSection(const QString& section) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Removes the section header and all its lines. Throws TIniWriteError.
    void EraseSection(const QString& section);
    // Removes one key. Throws TIniWriteError.
    void DeleteKey(const QString& section, const QString& key);

private:
    QString m_fileName;
    qint64 m_maxBytes = -1; // none
};

// An INI file read once, whole, from a descriptor the caller opened (and closes), with the reading
// rules of TIniFile. A file larger than maxBytes (when not negative), or one that is not a regular
// file, is not read: every value is its default and ReadError says why.
class TIniContents {
public:
    TIniContents(int fd, qint64 maxBytes);

    QString ReadError() const;
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    qint32 ReadInteger(const QString& section, const QString& key, qint32 def) const;

private:
    struct TDocument;
    std::shared_ptr<const TDocument> m_doc;
};
