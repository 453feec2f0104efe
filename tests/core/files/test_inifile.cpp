/*
 * Checks TIniFile against files in a temporary folder made for each test. The helper put writes
 * the exact bytes and get reads them back, so every write check compares whole files, including
 * encoding, byte-order mark and line ends. The reading tests cover case-insensitive names,
 * trimming, quote removal, the 2047-character cut, first-occurrence rules and number parsing. The
 * writing tests check that only the needed lines change, that the encoding is kept or changed,
 * that bad names are refused, that the file is replaced by a rename, and that a failed write
 * leaves the old file and no temporary file behind. The two failure tests run the write in a
 * forked child, so that a file-size limit and a drop of privileges never touch the test process;
 * the child reports back through its exit code.
 */
#include "TextPrinting.h"
#include "core/files/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <ostream>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A marker that never appears in any test file, so that a returned default can be told apart from
// a value that is present but empty.
const QString Def = u"<default>"_s;

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

QByteArray utf8Bom(const QString& text) {
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

// The encoder is built without the flag that writes a byte-order mark, so the FF FE mark for
// little-endian UTF-16 is added by hand.
QByteArray utf16LeBom(const QString& text) {
    QStringEncoder encoder(QStringConverter::Utf16LE);
    const QByteArray body = encoder(text);
    return QByteArray("\xFF\xFE") + body;
}

// Runs body in a forked child and gives its exit code (-1: the child did not exit normally).
int runInChild(const std::function<int()>& body) {
    // Flushes stdio before the fork, so output still pending in the parent is written once and the
    // child starts with empty buffers.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // A result of -2 means fork or waitpid failed. It is kept apart from -1 (the child did not
    // exit normally) and from the ChildResult codes.
    if (pid < 0)
        return -2;
    // The child ends with _exit, so it never runs the test process's static destructors or atexit
    // handlers and never flushes buffers it copied from the parent. An exception that escapes body
    // becomes code 91, and describe reports it as a failed child.
    if (pid == 0) {
        int code = 90;
        try {
            code = body();
        } catch (...) {
            code = 91;
        }
        ::_exit(code);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// These values are exit codes, so they must stay within 0–255 and apart from 90 and 91.
enum ChildResult { Threw = 0, DidNotThrow = 1, WrongFileName = 2, SetupFailed = 3, NoPrivilegeDrop = 4 };

const char* describe(int code) {
    switch (code) {
    case Threw:
        return "threw TIniWriteError naming the file";
    case DidNotThrow:
        return "the write did not throw";
    case WrongFileName:
        return "TIniWriteError did not name the file";
    case SetupFailed:
        return "test setup failed: the failure condition could not be created";
    case NoPrivilegeDrop:
        return "test setup failed: could not switch to user nobody";
    default:
        return "the child process failed";
    }
}

// In a child process: a write that has to fail.
int attemptFailingWrite(const QString& file) {
    try {
        TIniFile(file).WriteString(u"Main"_s, u"Key"_s, QString(200, u'x'));
    } catch (const TIniWriteError& e) {
        // The file counts as named only when fileName() equals the path and the path also appears
        // in what(), the text the operator sees.
        const bool named =
            e.fileName() == file && std::string(e.what()).find(file.toStdString()) != std::string::npos;
        return named ? Threw : WrongFileName;
    }
    return DidNotThrow;
}

} // namespace

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name = u"test.ini"_s) const { return m_dir.filePath(name); }

    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // running and still records the failure.
    void put(const QByteArray& bytes, const QString& name = u"test.ini"_s) const {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            << file.errorString().toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // If the file cannot be read, the helper records a failure and returns empty bytes, so the
    // caller's comparison fails as well.
    QByteArray get(const QString& name = u"test.ini"_s) const {
        QFile file(path(name));
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << name.toStdString();
            return {};
        }
        return file.readAll();
    }

    // Hidden and system entries are listed too, so a leftover temporary file whose name starts
    // with a dot would make the expected list differ.
    QStringList entries() const {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

// ---- Reading ----

TEST_F(IniFileTest, NamesMatchIgnoringCaseInLatinAndCyrillic) {
    put(utf8(u"[Printer]\r\nModel=Epson\r\n[Принтер]\r\nМодель=Фуджи\r\n[Ёлка]\r\nЁж=да\r\n"_s));
    const TIniFile ini(path());
    // Case is ignored for Cyrillic letters, including Ё, as well as Latin ones. Spaces and tabs
    // around the requested names are trimmed. A key from another section is not found: Модель
    // exists only under Принтер.
    const struct {
        QString section, key, expected;
    } cases[] = {
        {u"PRINTER"_s, u"model"_s, u"Epson"_s},  {u"printer"_s, u"MODEL"_s, u"Epson"_s},
        {u"ПРИНТЕР"_s, u"МОДЕЛЬ"_s, u"Фуджи"_s}, {u"принтер"_s, u"модель"_s, u"Фуджи"_s},
        {u"ёЛКА"_s, u"ёЖ"_s, u"да"_s},           {u" Printer\t"_s, u" Model "_s, u"Epson"_s},
        {u"Printer"_s, u"Модель"_s, Def},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, Def), c.expected)
            << c.section.toStdString() << "/" << c.key.toStdString();
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesDefault) {
    EXPECT_EQ(TIniFile(path(u"absent.ini"_s)).ReadString(u"Main"_s, u"Empty"_s, Def), Def);
    EXPECT_TRUE(TIniFile(path(u"absent.ini"_s)).ReadSections().isEmpty());

    // A key line before any section header belongs to no section, not even the one with an empty
    // name. A line without "=" is not a key.
    put("Orphan=before any section\r\n[Main]\r\nEmpty=\r\nNoEquals\r\n[Other]\r\nKey=other\r\n");
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(u"Main"_s, u"Empty"_s, Def), QString()); // present but empty: not the default
    EXPECT_EQ(ini.ReadString(u"Main"_s, u"NoEquals"_s, Def), Def);
    EXPECT_EQ(ini.ReadString(u"Main"_s, u"Key"_s, Def), Def); // only in the next section
    EXPECT_EQ(ini.ReadString(u"Main"_s, u"Orphan"_s, Def), Def);
    EXPECT_EQ(ini.ReadString(u""_s, u"Orphan"_s, Def), Def);
    EXPECT_EQ(ini.ReadString(u"Absent"_s, u"Key"_s, Def), Def);
}

TEST_F(IniFileTest, ValuesAreTrimmedAndLoseOnePairOfQuotes) {
    // The value is split at the first "=" and then trimmed. After that, one pair of quotes is
    // removed only when the first and last characters are the same quote mark and there are at
    // least two characters. So "K=\"\"twice\"\"" keeps the inner pair, while a lone quote, mixed
    // quote marks, or a value that ends outside its quotes all stay as written.
    const struct {
        const char* line;
        QString expected;
    } cases[] = {
        {"K=  plain text \t", u"plain text"_s},
        {"  K\t= x", u"x"_s},
        {"K=\"quoted  \"", u"quoted  "_s},
        {"K= 'single' ", u"single"_s},
        {"K=\"mixed'", u"\"mixed'"_s},
        {"K=\"\"twice\"\"", u"\"twice\""_s},
        {"K=\"", u"\""_s},
        {"K=\"\"", QString()},
        {"K=\" inner \" tail", u"\" inner \" tail"_s},
        {"K=a=b", u"a=b"_s},
    };
    for (const auto& c : cases) {
        put(QByteArray("[S]\r\n") + c.line + "\r\n");
        EXPECT_EQ(TIniFile(path()).ReadString(u"S"_s, u"K"_s, Def), c.expected) << c.line;
    }
}

TEST_F(IniFileTest, ValuesAreCutTo2047Characters) {
    // A quoted 2047-character value is 2049 characters long. Removing the quotes leaves exactly
    // 2047, so nothing is cut. If the cut came first, the closing quote would be lost and the
    // opening quote would stay.
    const struct {
        QString value;
        qsizetype expectedLength;
    } cases[] = {
        {QString(2047, u'x'), 2047},
        {QString(2048, u'x'), 2047},
        {QString(5000, u'x'), 2047},
        {u'"' + QString(2047, u'x') + u'"', 2047}, // quotes go first, then the cut
        {u'"' + QString(2046, u'x') + u'"', 2046},
    };
    for (const auto& c : cases) {
        put(utf8(u"[S]\r\nK="_s + c.value + u"\r\n"_s));
        EXPECT_EQ(TIniFile(path()).ReadString(u"S"_s, u"K"_s, Def), QString(c.expectedLength, u'x'))
            << "value of " << c.value.size() << " characters";
    }
}

TEST_F(IniFileTest, FirstSectionAndFirstKeyWin) {
    // The later [DUP] header is a repeat of [Dup] under case-insensitive matching, so its lines
    // are never read, not even Later, which occurs nowhere else. Inside [Dup], k=second loses to
    // the earlier K.
    put("[Dup]\r\nK=first\r\nk=second\r\n[Other]\r\nK=other\r\n[DUP]\r\nK=third\r\nLater=only here\r\n");
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadString(u"dup"_s, u"k"_s, Def), u"first"_s);
    EXPECT_EQ(ini.ReadString(u"Dup"_s, u"Later"_s, Def), Def);
    EXPECT_FALSE(ini.ValueExists(u"Dup"_s, u"Later"_s));
}

TEST_F(IniFileTest, AcceptsCrLfLfAndCrLineEnds) {
    for (const char* end : {"\r\n", "\n", "\r"}) {
        // The last line has no line end, and a lone CR counts as a line end, just as CRLF and LF
        // do.
        put(QByteArray("[A]") + end + "x=1" + end + "[B]" + end + "y=2");
        const TIniFile ini(path());
        EXPECT_EQ(ini.ReadString(u"A"_s, u"x"_s, Def), u"1"_s);
        EXPECT_EQ(ini.ReadString(u"B"_s, u"y"_s, Def), u"2"_s);
        EXPECT_EQ(ini.ReadSections(), QStringList({u"A"_s, u"B"_s}));
    }
}

TEST_F(IniFileTest, ReadSectionsGivesFileOrderFirstSpellingOnce) {
    // A commented line is not a header. The repeated spellings [ZETA] and [Alpha] are dropped. The
    // line "  [ Mid ]  trailing" gives Mid: the spaces inside and around the brackets are trimmed
    // and the text after "]" is ignored.
    put("; [Commented]\r\n[Zeta]\r\na=1\r\n[alpha]\r\n[ZETA]\r\nb=2\r\n  [ Mid ]  trailing\r\n[Alpha]\r\n");
    EXPECT_EQ(TIniFile(path()).ReadSections(), QStringList({u"Zeta"_s, u"alpha"_s, u"Mid"_s}));
}

TEST_F(IniFileTest, ReadSectionListsKeysNotCommentsOrPlainLines) {
    // Keys come in file order and only once each, under their first spelling: b=5 and A=6 repeat B
    // and a. Comment lines, even indented ones, and the bare line d are left out, but E with an
    // empty value is listed.
    put("[S]\r\nB=1\r\na=2\r\n;c=3\r\n  ; e=4\r\nd\r\nb=5\r\nA=6\r\nE=\r\n[T]\r\nt=7\r\n");
    const TIniFile ini(path());
    EXPECT_EQ(ini.ReadSection(u"s"_s), QStringList({u"B"_s, u"a"_s, u"E"_s}));
    // A comment line cannot be read as a key, whether the semicolon is kept in the requested name
    // or dropped from it.
    EXPECT_EQ(ini.ReadString(u"S"_s, u";c"_s, Def), Def);
    EXPECT_EQ(ini.ReadString(u"S"_s, u"c"_s, Def), Def);
    EXPECT_TRUE(ini.ReadSection(u"Absent"_s).isEmpty());
}

TEST_F(IniFileTest, SectionExistsWhenItHoldsAKey) {
    put("[Keys]\r\nEmpty=\r\n[NoKeys]\r\n; only a comment\r\n");
    const TIniFile ini(path());
    EXPECT_TRUE(ini.SectionExists(u"KEYS"_s));
    EXPECT_FALSE(ini.SectionExists(u"NoKeys"_s)); // as in the Delphi TIniFile
    EXPECT_FALSE(ini.SectionExists(u"Absent"_s));
    EXPECT_TRUE(ini.ValueExists(u"keys"_s, u"EMPTY"_s));
    EXPECT_FALSE(ini.ValueExists(u"Keys"_s, u"Other"_s));
    EXPECT_FALSE(TIniFile(path(u"absent.ini"_s)).ValueExists(u"Keys"_s, u"Empty"_s));
}

TEST_F(IniFileTest, NumbersAndBooleans) {
    // Values are trimmed before parsing and a 0x prefix reads as hex, so Hex gives 31. A value
    // that is not a whole number, such as 4x, gives the default.
    put("[N]\r\nInt= 42 \r\nHex=0x1F\r\nBad=4x\r\nZero=0\r\nFive=5\r\nComma=1,5\r\nDot=1.5\r\n");
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadInteger(u"N"_s, u"Int"_s, -1), 42);
    EXPECT_EQ(ini.ReadInteger(u"N"_s, u"Hex"_s, -1), 31);
    EXPECT_EQ(ini.ReadInteger(u"N"_s, u"Bad"_s, -1), -1);
    EXPECT_EQ(ini.ReadInteger(u"N"_s, u"Absent"_s, -1), -1);
    // ReadBool is false for 0 and true for any other number, such as 5. Text that is not a number,
    // such as 4x, gives the default.
    EXPECT_FALSE(ini.ReadBool(u"N"_s, u"Zero"_s, true));
    EXPECT_TRUE(ini.ReadBool(u"N"_s, u"Five"_s, false));
    EXPECT_TRUE(ini.ReadBool(u"N"_s, u"Bad"_s, true));
    EXPECT_FALSE(ini.ReadBool(u"N"_s, u"Absent"_s, false));
    // The decimal separator is a comma: "1,5" reads as 1.5, while "1.5" is refused and gives the
    // default 9.0.
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"N"_s, u"Comma"_s, 9.0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"N"_s, u"Dot"_s, 9.0), 9.0);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"N"_s, u"Absent"_s, 9.0), 9.0);

    // The written text mirrors reading: true becomes 1, false becomes 0, and 2.5 is written as
    // "2,5", which reads back as 2.5.
    ini.WriteInteger(u"W"_s, u"Int"_s, -7);
    ini.WriteBool(u"W"_s, u"Yes"_s, true);
    ini.WriteBool(u"W"_s, u"No"_s, false);
    ini.WriteFloat(u"W"_s, u"Float"_s, 2.5);
    EXPECT_EQ(ini.ReadString(u"W"_s, u"Int"_s, Def), u"-7"_s);
    EXPECT_EQ(ini.ReadString(u"W"_s, u"Yes"_s, Def), u"1"_s);
    EXPECT_EQ(ini.ReadString(u"W"_s, u"No"_s, Def), u"0"_s);
    EXPECT_EQ(ini.ReadString(u"W"_s, u"Float"_s, Def), u"2,5"_s);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(u"W"_s, u"Float"_s, 9.0), 2.5);
}

// ---- Writing ----

TEST_F(IniFileTest, WriteChangesOnlyTheLinesItMust) {
    // Cases for a replaced line and for an added one. A replaced key line is rewritten as
    // key=value, using the caller's spelling of the key and dropping its spacing and trailing
    // comment. A new key goes right after the section's last key line, before any trailing blank
    // or comment lines. The file's own line ending is used, and a last line without one gets one
    // first. A new section is put after exactly one blank line, but an empty file gets none.
    const struct {
        const char* name;
        QByteArray before;
        const char *section, *key, *value;
        QByteArray after;
    } cases[] = {
        {"replace keeps comments, spacing and other sections",
         "; settings\r\n\r\n[Main]\r\n  Speed = 10 ; note\r\nName=\"Old\"\r\n\r\n[Other]\r\nspeed=1\r\n",
         "main", "SPEED", "20",
         "; settings\r\n\r\n[Main]\r\nSPEED=20\r\nName=\"Old\"\r\n\r\n[Other]\r\nspeed=1\r\n"},
        {"replace in an LF file without a final line end", "[A]\nk=1", "A", "k", "2", "[A]\nk=2"},
        {"replace in a CR file", "[A]\rx=1\r[B]\r", "a", "x", "2", "[A]\rx=2\r[B]\r"},
        {"new key after the last key, before blank lines", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new key after the last key, before a closing comment", "[A]\r\nx=1\r\n; about B\r\n[B]\r\n", "A",
         "z", "3", "[A]\r\nx=1\r\nz=3\r\n; about B\r\n[B]\r\n"},
        {"new key in a section without keys", "[A]\r\n\r\n[B]\r\n", "A", "z", "3",
         "[A]\r\nz=3\r\n\r\n[B]\r\n"},
        {"new key after a last line without a line end", "[A]\nx=1", "A", "z", "3", "[A]\nx=1\nz=3\n"},
        {"new key goes to the first of two spellings", "[A]\r\nx=1\r\n[a]\r\nz=old\r\n", "A", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n[a]\r\nz=old\r\n"},
        {"new section after a blank line", "[A]\r\nx=1\r\n", "New", "z", "3",
         "[A]\r\nx=1\r\n\r\n[New]\r\nz=3\r\n"},
        {"new section, file already ends with a blank line", "[A]\r\nx=1\r\n\r\n", "New", "z", "3",
         "[A]\r\nx=1\r\n\r\n[New]\r\nz=3\r\n"},
        {"new section, last line without a line end", "[A]\r\nx=1", "New", "z", "3",
         "[A]\r\nx=1\r\n\r\n[New]\r\nz=3\r\n"},
        {"new section in an empty file", "", "New", "z", "3", "[New]\r\nz=3\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        TIniFile(path()).WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                                     QString::fromUtf8(c.value));
        EXPECT_EQ(get(), c.after);
    }
}

// A new file is UTF-8 without a byte-order mark and uses CRLF. The second write names the section
// in other letter case and still adds its key to the existing section.
TEST_F(IniFileTest, NewFileIsUtf8WithCrLf) {
    TIniFile ini(path());
    ini.WriteString(u"Принтер"_s, u"Модель"_s, u"Фуджи"_s);
    ini.WriteString(u"ПРИНТЕР"_s, u"Цвет"_s, u"синий"_s);
    EXPECT_EQ(get(), utf8(u"[Принтер]\r\nМодель=Фуджи\r\nЦвет=синий\r\n"_s));
}

TEST_F(IniFileTest, UnicodeFilesKeepTheirEncoding) {
    const QString before = u"[Принтер]\r\nМодель=Фуджи\r\n; комментарий\r\n"_s;
    const QString after = u"[Принтер]\r\nМодель=Фуджи\r\nЦвет=Синий\r\n; комментарий\r\n"_s;
    const struct {
        const char* name;
        QByteArray (*encode)(const QString&);
    } cases[] = {{"UTF-16LE with BOM", utf16LeBom}, {"UTF-8 with BOM", utf8Bom}, {"UTF-8", utf8}};
    // Each encoding is read and written. The whole file must come back in the same encoding with
    // the same mark, the new key placed before the comment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.encode(before));
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadString(u"ПРИНТЕР"_s, u"модель"_s, Def), u"Фуджи"_s);
        EXPECT_EQ(ini.ReadSections(), QStringList{u"Принтер"_s});
        ini.WriteString(u"принтер"_s, u"Цвет"_s, u"Синий"_s);
        EXPECT_EQ(get(), c.encode(after));
    }
}

TEST_F(IniFileTest, Cp1251FileIsReadAndWrittenBackAsCp1251) {
    // "[Принтер]", "Name=Имя", a comment holding the unassigned byte 0x98 and "№".
    put("[\xCF\xF0\xE8\xED\xF2\xE5\xF0]\r\nName=\xC8\xEC\xFF\r\n;\x98\xB9\r\n");
    // There is no byte-order mark and the text is not strict UTF-8, so the file is read in the
    // single-byte code page. The written line is encoded the same way, and the unassigned byte in
    // the comment comes back unchanged.
    TIniFile ini(path());
    EXPECT_EQ(ini.ReadSections(), QStringList{u"Принтер"_s});
    EXPECT_EQ(ini.ReadString(u"ПРИНТЕР"_s, u"name"_s, Def), u"Имя"_s);

    ini.WriteString(u"принтер"_s, u"Модель"_s, u"Фуджи №1"_s);
    EXPECT_EQ(get(), QByteArray("[\xCF\xF0\xE8\xED\xF2\xE5\xF0]\r\nName=\xC8\xEC\xFF\r\n"
                                "\xCC\xEE\xE4\xE5\xEB\xFC=\xD4\xF3\xE4\xE6\xE8 \xB9"
                                "1\r\n;\x98\xB9\r\n"));
}

TEST_F(IniFileTest, Cp1251FileBecomesUtf8WithBomWhenTheCodePageLacksACharacter) {
    put("[\xCF\xF0\xE8\xED\xF2\xE5\xF0]\r\nName=\xC8\xEC\xFF\r\n;\x98\xB9\r\n");
    TIniFile ini(path());
    // The value holds characters the code page cannot encode, so the whole file, comments
    // included, is written again as UTF-8 with a byte-order mark, and later reads still find both
    // values.
    ini.WriteString(u"Принтер"_s, u"Model"_s, u"Zoë \U0001F600"_s);
    EXPECT_EQ(get(), utf8Bom(u"[Принтер]\r\nName=Имя\r\nModel=Zoë \U0001F600\r\n;\u0098№\r\n"_s));
    EXPECT_EQ(ini.ReadString(u"Принтер"_s, u"Model"_s, Def), u"Zoë \U0001F600"_s);
    EXPECT_EQ(ini.ReadString(u"Принтер"_s, u"Name"_s, Def), u"Имя"_s);
}

TEST_F(IniFileTest, TextThatIsNotStrictUtf8IsCp1251AndSurvivesAWrite) {
    const struct {
        QByteArray bytes;
        QString expected;
    } cases[] = {
        {"\xC0\xAF", u"АЇ"_s},                  // overlong UTF-8 form of "/"
        {"\xED\xA0\x80", u"н\u00A0Ђ"_s},        // UTF-8 form of a surrogate
        {"\xF4\x90\x80\x80", u"фђЂЂ"_s},        // beyond U+10FFFF
        {"ok\xD0", u"okР"_s},                   // sequence cut short at the end of the file
        {"\xD0\x9F\xD1\x83\xD1\x81", u"Пус"_s}, // valid UTF-8 stays UTF-8
    };
    // Each row fails strict UTF-8 checking, except the last, so the file falls back to the code
    // page, one character per byte. The write must leave those bytes alone. The first added CRLF
    // ends the last line, which had no line end, and the new line follows it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const QByteArray before = "[S]\r\nK=" + c.bytes;
        put(before);
        TIniFile ini(path());
        EXPECT_EQ(ini.ReadString(u"S"_s, u"K"_s, Def), c.expected);
        ini.WriteString(u"S"_s, u"X"_s, u"1"_s);
        EXPECT_EQ(get(), before + "\r\nX=1\r\n");
    }
}

TEST_F(IniFileTest, EraseSectionRemovesEverySpellingWithItsLines) {
    const QByteArray before =
        "; top\r\n[Keep]\r\na=1\r\n[Drop]\r\nb=2\r\n; about keep2\r\n\r\n[keep2]\r\nc=3\r\n"
        "[DROP]\r\nd=4\r\n";
    put(before);
    TIniFile ini(path());
    // Erasing an absent section leaves the file byte for byte as it was.
    ini.EraseSection(u"Absent"_s);
    EXPECT_EQ(get(), before);
    // Both spellings go. Each one takes its header and every line up to the next header, so the
    // comment and the blank line placed before [keep2] go with [Drop].
    ini.EraseSection(u"drop"_s);
    EXPECT_EQ(get(), QByteArray("; top\r\n[Keep]\r\na=1\r\n[keep2]\r\nc=3\r\n"));

    // Erasing from a file that does not exist must not create it.
    TIniFile(path(u"absent.ini"_s)).EraseSection(u"Drop"_s);
    EXPECT_FALSE(QFileInfo::exists(path(u"absent.ini"_s)));
}

TEST_F(IniFileTest, DeleteKeyRemovesOneLine) {
    const QByteArray before = "[A]\r\nx=1\r\nY=2\r\nz=3\r\n[B]\r\ny=4\r\n";
    put(before);
    TIniFile ini(path());
    ini.DeleteKey(u"B"_s, u"absent"_s);
    EXPECT_EQ(get(), before);
    // The key name matches regardless of case, so asking for y removes the line Y=2 and nothing
    // else.
    ini.DeleteKey(u"a"_s, u"y"_s);
    EXPECT_EQ(get(), QByteArray("[A]\r\nx=1\r\nz=3\r\n[B]\r\ny=4\r\n"));

    // Deleting a key from a file that does not exist must not create it.
    TIniFile(path(u"absent.ini"_s)).DeleteKey(u"A"_s, u"x"_s);
    EXPECT_FALSE(QFileInfo::exists(path(u"absent.ini"_s)));
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldBreakTheFile) {
    const QByteArray before = "[A]\r\nx=1\r\n";
    const struct {
        QString section, key, value;
        // Every name and value here would, if written, change how the file is parsed: it could add
        // a line, end a header early, split a key or make the key a comment. A key of one space
        // trims to the empty name.
        QString why; // the reason the operator reads after the file's name
    } cases[] = {
        {u"A"_s, u"x"_s, u"2\r\nInjected=1"_s, u"в значении ключа «x» есть перевод строки"_s},
        {u"A"_s, u"x"_s, u"2\n[B]"_s, u"в значении ключа «x» есть перевод строки"_s},
        {u"A]B"_s, u"x"_s, u"2"_s, u"в имени раздела «A]B» есть «]»"_s},
        {u"A\nB"_s, u"x"_s, u"2"_s, u"в имени раздела «A\nB» есть перевод строки"_s},
        {u"A"_s, u"x=y"_s, u"2"_s, u"в имени ключа «x=y» есть «=»"_s},
        {u"A"_s, u";x"_s, u"2"_s, u"имя ключа «;x» начинается с «;»"_s},
        {u"A"_s, u"[x]"_s, u"2"_s, u"имя ключа «[x]» начинается с «[»"_s},
        {u"A"_s, u" "_s, u"2"_s, u"имя ключа пустое"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.section + u'|' + c.key + u'|' + c.value).toStdString());
        put(before);
        try {
            TIniFile(path()).WriteString(c.section, c.key, c.value);
            ADD_FAILURE() << "no TIniWriteError";
        } catch (const TIniWriteError& e) {
            // The message is the fixed lead text with the file's path as %1 and the reason as %2.
            // After it, the file must be unchanged.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      u"Не удаётся записать файл настроек «%1»: %2"_s.arg(path(), c.why));
        }
        EXPECT_EQ(get(), before);
    }
}

TEST_F(IniFileTest, WriteKeepsPermissionBits) {
    put("[A]\r\nx=1\r\n");
    // The mode 0604 is unusual enough that a file created with default permissions would show a
    // difference.
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0604), 0);
    TIniFile(path()).WriteString(u"A"_s, u"x"_s, u"2"_s);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask keeps only the permission, set-ID and sticky bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(get(), QByteArray("[A]\r\nx=2\r\n"));
}

TEST_F(IniFileTest, WriteReplacesTheFileRatherThanRewritingIt) {
    // A hard link still shows the old content: the new text went to a new file renamed into place.
    put("[A]\r\nx=1\r\n");
    ASSERT_EQ(
        ::link(QFile::encodeName(path()).constData(), QFile::encodeName(path(u"link.ini"_s)).constData()), 0);
    TIniFile(path()).WriteString(u"A"_s, u"x"_s, u"2"_s);
    EXPECT_EQ(get(), QByteArray("[A]\r\nx=2\r\n"));
    EXPECT_EQ(get(u"link.ini"_s), QByteArray("[A]\r\nx=1\r\n"));
    // Only the link and the file remain, so no temporary file was left behind.
    EXPECT_EQ(entries(), QStringList({u"link.ini"_s, u"test.ini"_s}));
}

TEST_F(IniFileTest, WriteToAPlaceThatCannotHoldTheFileThrows) {
    put("not a folder", u"afile"_s);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(u"folder.ini"_s));
    const struct {
        const char* name;
        QString file;
    } cases[] = {
        {"folder missing", path(u"missing/test.ini"_s)},
        {"parent is a regular file", path(u"afile/sub.ini"_s)},
        {"target is a folder", path(u"folder.ini"_s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TIniFile(c.file).WriteString(u"A"_s, u"x"_s, u"1"_s);
            ADD_FAILURE() << "no TIniWriteError";
        } catch (const TIniWriteError& e) {
            EXPECT_EQ(e.fileName(), c.file);
            EXPECT_NE(std::string(e.what()).find(c.file.toStdString()), std::string::npos) << e.what();
        }
    }
    // A folder at the target path makes EraseSection and DeleteKey throw as well, unlike a missing
    // file, which they leave alone.
    EXPECT_THROW(TIniFile(path(u"folder.ini"_s)).EraseSection(u"A"_s), TIniWriteError);
    EXPECT_THROW(TIniFile(path(u"folder.ini"_s)).DeleteKey(u"A"_s, u"x"_s), TIniWriteError);
    EXPECT_TRUE(QFileInfo(path(u"folder.ini"_s)).isDir());
    EXPECT_EQ(entries(), QStringList({u"afile"_s, u"folder.ini"_s})); // no folder made, nothing left over
    // The failed writes put nothing inside the folder that stood at the target path.
    EXPECT_TRUE(QDir(path(u"folder.ini"_s)).isEmpty());
}

TEST_F(IniFileTest, WriteThatFailsMidwayKeepsTheOldFileAndNoTemporaryFile) {
    const QByteArray before = "[Main]\r\nKey=old\r\n";
    put(before);
    // The child may not grow any file beyond 64 bytes, so writing the new content fails part way.
    const int code = runInChild([file = path()] {
        // Going past RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write call fails instead, and TIniFile can throw.
        std::signal(SIGXFSZ, SIG_IGN);
        // The soft and hard limits are both 64 bytes, while the new text is 214 bytes, so the
        // write stops part way.
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return int(SetupFailed);
        return attemptFailingWrite(file);
    });
    EXPECT_EQ(code, Threw) << describe(code);
    EXPECT_EQ(get(), before);
    // After the failed write, the temporary file was removed and the original still has its old
    // bytes.
    EXPECT_EQ(entries(), QStringList{u"test.ini"_s});
}

TEST_F(IniFileTest, WriteInAFolderClosedToWritingFailsEvenIfTheFileIsWritable) {
    // Root ignores permission bits, so the write runs as "nobody". The file itself is writable by
    // anyone: only a write in place could succeed, and that would not be atomic.
    const QByteArray before = "[Main]\r\nKey=old\r\n";
    put(before);
    const QByteArray folder = QFile::encodeName(m_dir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0666), 0);
    // With mode 0555, no entry can be created, removed or renamed in the folder, so no temporary
    // file can be made and no rename can replace the file.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    const passwd* nobody = ::getpwnam("nobody");
    // The value 65534 is used only when the passwd database has no entry for nobody.
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;

    const int code = runInChild([&, file = path()] {
        // Supplementary groups and the group are dropped before the user, because once the process
        // runs as nobody it can no longer change them.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            return int(NoPrivilegeDrop);
        QFile probe(file);
        // The probe checks the setup before the real attempt: the folder must not be writable,
        // while the file itself must open for reading and writing. Otherwise the result would
        // prove nothing.
        if (::access(folder.constData(), W_OK) == 0 || !probe.open(QIODevice::ReadWrite))
            return int(SetupFailed);
        probe.close();
        return attemptFailingWrite(file);
    });
    ::chmod(folder.constData(), 0700);
    // The folder was made writable again just before this check, so the temporary folder can be
    // removed when the test ends.
    EXPECT_EQ(code, Threw) << describe(code);
    EXPECT_EQ(get(), before);
    EXPECT_EQ(entries(), QStringList{u"test.ini"_s});
}
