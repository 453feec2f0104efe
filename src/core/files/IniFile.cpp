#include "core/files/IniFile.h"

#include "core/files/Cp1251.h"
#include "core/files/FileSizeLimit.h"
#include "core/files/NumText.h"
#include "core/pictures/CountText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

// How the file is worked with, in short:
//  - Every call reads the whole file, splits it into lines (CR LF, LF or a lone CR end a line) and
//    keeps each line's own ending, so a write changes only the lines it has to.
//  - Lines before the first section header belong to no section and are never looked up.
//  - Section and key names given by the caller are trimmed of blanks, like the stored ones.
//  - A missing key goes after the last key line of the first section of that name (right after
//    its header when it has no keys), so comments and blank lines that close the section stay
//    where they are. A missing section goes at the end of the file, after one blank line unless
//    the file is empty or already ends with a blank line.
//  - EraseSection removes every section of that name (a second spelling would otherwise show up
//    again); DeleteKey removes the key that ReadString sees.
//  - ReadSection lists each key name once (first spelling), as ReadString sees only the first.
//  - SectionExists is true when the section holds at least one key, as in the Delphi TIniFile
//    (there it is "ReadSection gives at least one name").
//  - A name or value that cannot be stored so as to read back as written (a line break anywhere,
//    "]" in a section name, "=" in a key name, an empty key name, a key name starting with "["
//    or ";") is refused with TIniWriteError instead of damaging the file's structure.

TIniWriteError::TIniWriteError(const QString& fileName, const QString& reason)
    : std::runtime_error(u"Не удаётся записать файл настроек «%1»: %2"_s.arg(fileName, reason).toStdString()),
      m_fileName(fileName) {}

namespace {

constexpr qsizetype MaxValueLength = 2047;

enum class TextEncoding { Utf8, Utf8Bom, Utf16LeBom, Cp1251 };

struct Line {
    QString text;
    QString end; // "\r\n", "\n", "\r" or empty for a last line without an ending
};

struct IniDocument {
    TextEncoding encoding = TextEncoding::Utf8;
    std::vector<Line> lines;
    QString newLine = u"\r\n"_s; // the ending given to lines this program adds
};

enum class LoadStatus { Loaded, Missing, Failed };

struct LoadResult {
    LoadStatus status = LoadStatus::Missing;
    IniDocument doc;
    QString error;
    qint64 tooLargeBytes = -1; // the size of a file refused for it
};

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView s) {
    while (!s.isEmpty() && isBlank(s.front()))
        s = s.sliced(1);
    while (!s.isEmpty() && isBlank(s.back()))
        s.chop(1);
    return s;
}

bool sameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool isValidUtf8(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        else
            return false;
        if (n - i < length)
            return false;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
        else if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return false;
        for (qsizetype k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

QString decodeUtf8(QByteArrayView bytes) {
    // ConvertInitialBom: the caller has taken off the BOM; anything left is text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// UTF-16 code units are copied as they are, so even an unpaired surrogate survives a rewrite.
QString decodeUtf16Le(QByteArrayView bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(bytes[i]);
        const auto hi = static_cast<unsigned char>(bytes[i + 1]);
        *out++ = QChar(static_cast<char16_t>(lo | (hi << 8)));
    }
    return text;
}

QByteArray encodeUtf16Le(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

const QByteArray& utf8Bom() {
    static const QByteArray bom("\xEF\xBB\xBF");
    return bom;
}

const QByteArray& utf16LeBom() {
    static const QByteArray bom("\xFF\xFE");
    return bom;
}

QString decodeFile(const QByteArray& bytes, TextEncoding& encoding) {
    if (bytes.startsWith(utf16LeBom())) {
        encoding = TextEncoding::Utf16LeBom;
        return decodeUtf16Le(QByteArrayView(bytes).sliced(utf16LeBom().size()));
    }
    if (bytes.startsWith(utf8Bom())) {
        encoding = TextEncoding::Utf8Bom;
        return decodeUtf8(QByteArrayView(bytes).sliced(utf8Bom().size()));
    }
    if (isValidUtf8(bytes)) {
        encoding = TextEncoding::Utf8;
        return decodeUtf8(bytes);
    }
    encoding = TextEncoding::Cp1251;
    return DecodeCp1251(bytes);
}

QByteArray encodeFile(const QString& text, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf8Bom:
        return utf8Bom() + text.toUtf8();
    case TextEncoding::Utf16LeBom:
        return utf16LeBom() + encodeUtf16Le(text);
    case TextEncoding::Cp1251: {
        QByteArray bytes;
        if (EncodeCp1251(text, bytes))
            return bytes;
        // The code page cannot hold everything: keep it all as UTF-8 instead.
        return utf8Bom() + text.toUtf8();
    }
    }
    return text.toUtf8();
}

std::vector<Line> splitLines(const QString& text) {
    std::vector<Line> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const qsizetype endLength = (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ? 2 : 1;
        lines.push_back({text.mid(start, i - start), text.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    if (start < n)
        lines.push_back({text.mid(start), QString()});
    return lines;
}

// maxBytes < 0: no limit. Only a regular file is read (a FIFO is refused, never read), never beyond
// the limit.
LoadResult loadDescriptor(int fd, qint64 maxBytes) {
    LoadResult result;
    const auto fail = [&result](const QString& reason) {
        result.status = LoadStatus::Failed;
        result.error = reason;
        return result;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(u"не читается: "_s + qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        return fail(u"это папка"_s);
    if (!S_ISREG(st.st_mode))
        return fail(u"это не обычный файл"_s);
    const auto tooLarge = [&](qint64 bytes) {
        result.tooLargeBytes = bytes;
        return fail(u"файл больше %1"_s.arg(CountText(maxBytes, kBytes)));
    };
    if (maxBytes >= 0 && st.st_size > maxBytes)
        return tooLarge(st.st_size);
    // One byte more than allowed tells a file that grew since.
    const qint64 wanted = maxBytes >= 0 ? maxBytes + 1 : qint64(st.st_size) + 1;
    QByteArray bytes;
    for (;;) {
        const qsizetype at = bytes.size();
        bytes.resize(at + std::max<qsizetype>(qsizetype(wanted - at), 4096));
        const ssize_t got = ::read(fd, bytes.data() + at, size_t(bytes.size() - at));
        if (got < 0 && errno == EINTR) {
            bytes.resize(at);
            continue;
        }
        if (got < 0)
            return fail(u"не читается: "_s + qt_error_string(errno));
        bytes.resize(at + got);
        if (got == 0)
            break;
        if (maxBytes >= 0 && bytes.size() > maxBytes)
            return tooLarge(bytes.size());
    }
    result.status = LoadStatus::Loaded;
    result.doc.lines = splitLines(decodeFile(bytes, result.doc.encoding));
    for (const Line& line : result.doc.lines) {
        if (!line.end.isEmpty()) {
            result.doc.newLine = line.end;
            break;
        }
    }
    return result;
}

LoadResult loadFile(const QString& fileName, qint64 maxBytes) {
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        LoadResult result;
        if (errno == ENOENT || errno == ENOTDIR)
            return result; // missing
        result.status = LoadStatus::Failed;
        result.error = u"не читается: "_s + qt_error_string(errno);
        return result;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    LoadResult result = loadDescriptor(fd, maxBytes);
    if (result.tooLargeBytes >= 0)
        ReportTooLarge(fileName, result.tooLargeBytes);
    return result;
}

struct ParsedLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QStringView name;  // section or key name, trimmed
    QStringView value; // raw text after the first "=" of a key line
};

ParsedLine parseLine(QStringView text) {
    ParsedLine parsed;
    const QStringView rest = trimBlanks(text);
    if (rest.startsWith(u';'))
        return parsed;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close > 0) {
            parsed.kind = ParsedLine::Kind::Section;
            parsed.name = trimBlanks(rest.sliced(1, close - 1));
            return parsed;
        }
    }
    const qsizetype eq = rest.indexOf(u'=');
    if (eq < 0)
        return parsed;
    parsed.kind = ParsedLine::Kind::Key;
    parsed.name = trimBlanks(rest.first(eq));
    parsed.value = rest.sliced(eq + 1);
    return parsed;
}

// Lines [header, end) make up a section: its header line and everything up to the next header.
struct SectionRange {
    std::size_t header = 0;
    std::size_t end = 0;
};

std::size_t sectionEnd(const std::vector<Line>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && parseLine(lines[i].text).kind != ParsedLine::Kind::Section)
        ++i;
    return i;
}

std::optional<SectionRange> findSection(const std::vector<Line>& lines, QStringView name) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines[i].text);
        if (parsed.kind == ParsedLine::Kind::Section && sameName(parsed.name, name))
            return SectionRange{i, sectionEnd(lines, i)};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, SectionRange section, QStringView key) {
    for (std::size_t i = section.header + 1; i < section.end; ++i) {
        const ParsedLine parsed = parseLine(lines[i].text);
        if (parsed.kind == ParsedLine::Kind::Key && sameName(parsed.name, key))
            return i;
    }
    return std::nullopt;
}

QString cleanValue(QStringView raw) {
    QStringView value = trimBlanks(raw);
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    if (value.size() > MaxValueLength) {
        value.truncate(MaxValueLength);
        // Do not hand out half of a surrogate pair.
        if (value.back().isHighSurrogate())
            value.chop(1);
    }
    return value.toString();
}

bool hasLineBreak(QStringView s) {
    return s.contains(u'\r') || s.contains(u'\n');
}

// Why a section / key / value cannot be written so that it reads back as given, or empty.
QString unstorableReason(QStringView section, QStringView key, QStringView value) {
    if (hasLineBreak(section))
        return u"в имени раздела «%1» есть перевод строки"_s.arg(section);
    if (section.contains(u']'))
        return u"в имени раздела «%1» есть «]»"_s.arg(section);
    if (key.isEmpty())
        return u"имя ключа пустое"_s;
    if (hasLineBreak(key))
        return u"в имени ключа «%1» есть перевод строки"_s.arg(key);
    if (key.contains(u'='))
        return u"в имени ключа «%1» есть «=»"_s.arg(key);
    if (key.startsWith(u'[') || key.startsWith(u';'))
        return u"имя ключа «%1» начинается с «%2»"_s.arg(key, key.first(1));
    if (hasLineBreak(value))
        return u"в значении ключа «%1» есть перевод строки"_s.arg(key);
    return {};
}

// The file as it stands, for changing it: missing gives an empty new document; a file that exists
// but cannot be read is an error (overwriting it would lose its contents).
IniDocument loadForWrite(const QString& fileName, qint64 maxBytes) {
    LoadResult loaded = loadFile(fileName, maxBytes);
    if (loaded.status == LoadStatus::Failed)
        throw TIniWriteError(fileName, loaded.error);
    return std::move(loaded.doc);
}

void insertLine(IniDocument& doc, std::size_t at, QString text) {
    if (at > 0 && doc.lines[at - 1].end.isEmpty())
        doc.lines[at - 1].end = doc.newLine;
    doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), doc.newLine});
}

void syncFolderOf(const QString& fileName) {
    // The rename is durable only once the folder entry is on disk too. Best effort.
    const QFileInfo info(fileName);
    const QString target =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes the document to a temporary file in the same folder, syncs it and renames it over the
// file. On any failure the temporary file is removed and the old file is left as it was.
void saveFile(const QString& fileName, const IniDocument& doc) {
    QString text;
    for (const Line& line : doc.lines)
        text += line.text + line.end;
    const QByteArray bytes = encodeFile(text, doc.encoding);

    QSaveFile file(fileName);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw TIniWriteError(fileName, file.errorString());
    // QSaveFile::commit() does not notice when its own final flush writes only part of the data
    // (a full disk, a file size limit) and would rename the cut file into place: flush here.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw TIniWriteError(fileName, reason);
    }
    // commit() syncs too but ignores a failure, which is where some file systems report a full disk.
    if (::fsync(file.handle()) != 0) {
        const QString reason = qt_error_string(errno);
        file.cancelWriting();
        throw TIniWriteError(fileName, reason);
    }
    if (!file.commit())
        throw TIniWriteError(fileName, file.errorString());
    syncFolderOf(fileName);
}

// The key's value in a loaded file: trimmed, one pair of quotes removed; def when there is none.
QString readValue(const LoadResult& loaded, const QString& section, const QString& key, const QString& def) {
    if (loaded.status != LoadStatus::Loaded)
        return def;
    const auto& lines = loaded.doc.lines;
    const auto range = findSection(lines, trimBlanks(section));
    if (!range)
        return def;
    const auto index = findKey(lines, *range, trimBlanks(key));
    if (!index)
        return def;
    return cleanValue(parseLine(lines[*index].text).value);
}

} // namespace

TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)), m_maxBytes(kMaxStoreFileBytes) {}

TIniFile::TIniFile(QString fileName, qint64 maxBytes)
    : m_fileName(std::move(fileName)), m_maxBytes(maxBytes) {}

QString TIniFile::ReadError() const {
    const LoadResult loaded = loadFile(m_fileName, m_maxBytes);
    return loaded.status == LoadStatus::Failed ? loaded.error : QString();
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
    return readValue(loadFile(m_fileName, m_maxBytes), section, key, def);
}

qint32 TIniFile::ReadInteger(const QString& section, const QString& key, qint32 def) const {
    return StrToIntDefault(ReadString(section, key, QString()), def);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& key, double def) const {
    return StrToFloatComma(ReadString(section, key, QString()), def);
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QStringView sectionName = trimBlanks(section);
    const QStringView keyName = trimBlanks(key);
    if (const QString reason = unstorableReason(sectionName, keyName, value); !reason.isEmpty())
        throw TIniWriteError(m_fileName, reason);

    IniDocument doc = loadForWrite(m_fileName, m_maxBytes);
    QString keyLine = keyName.toString() + u'=' + value;
    if (const auto range = findSection(doc.lines, sectionName)) {
        if (const auto index = findKey(doc.lines, *range, keyName)) {
            doc.lines[*index].text = std::move(keyLine);
        } else {
            std::size_t after = range->header;
            for (std::size_t i = range->header + 1; i < range->end; ++i) {
                if (parseLine(doc.lines[i].text).kind == ParsedLine::Kind::Key)
                    after = i;
            }
            insertLine(doc, after + 1, std::move(keyLine));
        }
    } else {
        if (!doc.lines.empty() && !trimBlanks(doc.lines.back().text).isEmpty())
            insertLine(doc, doc.lines.size(), QString());
        insertLine(doc, doc.lines.size(), u'[' + sectionName.toString() + u']');
        insertLine(doc, doc.lines.size(), std::move(keyLine));
    }
    saveFile(m_fileName, doc);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, qint32 value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? u"1"_s : u"0"_s);
}

void TIniFile::WriteFloat(const QString& section, const QString& key, double value) {
    WriteString(section, key, FloatToStrComma(value));
}

QStringList TIniFile::ReadSections() const {
    QStringList names;
    const LoadResult loaded = loadFile(m_fileName, m_maxBytes);
    if (loaded.status != LoadStatus::Loaded)
        return names;
    for (const Line& line : loaded.doc.lines) {
        const ParsedLine parsed = parseLine(line.text);
        if (parsed.kind == ParsedLine::Kind::Section && !names.contains(parsed.name, Qt::CaseInsensitive))
            names.append(parsed.name.toString());
    }
    return names;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList keys;
    const LoadResult loaded = loadFile(m_fileName, m_maxBytes);
    if (loaded.status != LoadStatus::Loaded)
        return keys;
    const auto& lines = loaded.doc.lines;
    const auto range = findSection(lines, trimBlanks(section));
    if (!range)
        return keys;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        const ParsedLine parsed = parseLine(lines[i].text);
        if (parsed.kind == ParsedLine::Kind::Key && !keys.contains(parsed.name, Qt::CaseInsensitive))
            keys.append(parsed.name.toString());
    }
    return keys;
}

bool TIniFile::SectionExists(const QString& section) const {
    return !ReadSection(section).isEmpty();
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    const LoadResult loaded = loadFile(m_fileName, m_maxBytes);
    if (loaded.status != LoadStatus::Loaded)
        return false;
    const auto range = findSection(loaded.doc.lines, trimBlanks(section));
    return range && findKey(loaded.doc.lines, *range, trimBlanks(key)).has_value();
}

void TIniFile::EraseSection(const QString& section) {
    LoadResult loaded = loadFile(m_fileName, m_maxBytes);
    if (loaded.status == LoadStatus::Missing)
        return;
    if (loaded.status == LoadStatus::Failed)
        throw TIniWriteError(m_fileName, loaded.error);
    const QStringView name = trimBlanks(section);
    IniDocument doc = std::move(loaded.doc);
    std::vector<Line> kept;
    bool erasing = false;
    bool erased = false;
    for (Line& line : doc.lines) {
        const ParsedLine parsed = parseLine(line.text);
        if (parsed.kind == ParsedLine::Kind::Section)
            erasing = sameName(parsed.name, name);
        if (erasing)
            erased = true;
        else
            kept.push_back(std::move(line));
    }
    if (!erased)
        return;
    doc.lines = std::move(kept);
    saveFile(m_fileName, doc);
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    LoadResult loaded = loadFile(m_fileName, m_maxBytes);
    if (loaded.status == LoadStatus::Missing)
        return;
    if (loaded.status == LoadStatus::Failed)
        throw TIniWriteError(m_fileName, loaded.error);
    IniDocument doc = std::move(loaded.doc);
    const auto range = findSection(doc.lines, trimBlanks(section));
    if (!range)
        return;
    const auto index = findKey(doc.lines, *range, trimBlanks(key));
    if (!index)
        return;
    doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(*index));
    saveFile(m_fileName, doc);
}

struct TIniContents::TDocument {
    LoadResult loaded;
};

TIniContents::TIniContents(int fd, qint64 maxBytes)
    : m_doc(std::make_shared<const TDocument>(TDocument{loadDescriptor(fd, maxBytes)})) {}

QString TIniContents::ReadError() const {
    return m_doc->loaded.status == LoadStatus::Failed ? m_doc->loaded.error : QString();
}

QString TIniContents::ReadString(const QString& section, const QString& key, const QString& def) const {
    return readValue(m_doc->loaded, section, key, def);
}

qint32 TIniContents::ReadInteger(const QString& section, const QString& key, qint32 def) const {
    return StrToIntDefault(ReadString(section, key, QString()), def);
}
