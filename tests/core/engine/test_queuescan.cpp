/*
 * Exercises the order-queue scanner on real temporary folders. It covers listing order folders and
 * pictures, finding and decoding a picture's settings file, telling whether some process holds a
 * file open for writing, and deciding when a file has stayed unchanged long enough to take. The
 * tests build awkward entries (links, dangling links, FIFOs, folders with picture names, names
 * that are not UTF-8) and check what the listings keep and what they hand back with a reason.
 * Write detection depends on file leases, so tests needing a positive answer probe first and skip
 * when leases are refused.
 */
#include "core/engine/QueueScan.h"
#include "core/pictures/PictureNames.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

// Lets gtest show QString values as quoted text in failure messages instead of raw bytes.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Prints a list as {"a", "b"}; the separator is left out before the first item.
[[maybe_unused]] static void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    *os << '}';
}

namespace {

// Fails if the file cannot be opened or fewer bytes than given were written. Truncate lets a case
// rewrite the same path with a different size.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool makeDir(const QString& path) {
    return QDir().mkpath(path);
}

// The target is not checked, so tests can make dangling links as well as links to real entries.
bool makeSymlink(const QString& target, const QString& link) {
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// Sets only the modification time: UTIME_OMIT in the first slot leaves the access time as it is,
// and flag 0 follows a link.
bool setModified(const QString& path, const QDateTime& when) {
    const qint64 ms = when.toMSecsSinceEpoch();
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // Milliseconds are split into seconds and nanoseconds, e.g. 1500 ms gives 1 s and 500000000
    // ns.
    times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[1].tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Whether this file system grants leases to this process at all; without them IsOpenForWriting
// cannot tell anything and the tests that need a "true" are skipped.
bool leasesWork(const QString& dir) {
    // Probes with a scratch file of its own, so the answer does not depend on any file a test
    // later creates.
    const QString probe = dir + u"/lease-probe"_s;
    if (!writeFile(probe, "x"))
        return false;
    const int fd = ::open(QFile::encodeName(probe).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A read lease needs a read-only descriptor, and the kernel may refuse it on some file systems
    // or to some processes. It is released at once, so the probe leaves no lease behind.
    const bool ok = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (ok)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    QFile::remove(probe);
    return ok;
}

// A fixed UTC time well before the tests run, so files set to it are old by the wall clock. The
// stability tests use it to show that age alone does not make a file stable.
QDateTime baseTime() {
    return QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
}

// ---------------------------------------------------------------------------------------------
// Listing

TEST(QueueScanListing, OrderFoldersSortedIgnoringCaseHiddenIncludedLinksAndFilesLeftOut) {
    // Only real folders count. The file a1, the link a3 to a real folder and the dangling link a4
    // are all left out.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + u"/ToPrint"_s;
    for (const QString& name :
         {u"b"_s, u"A"_s, u"c"_s, u"a2"_s, u"B"_s, u".hidden"_s, u"Я"_s, u"б"_s, u"А"_s})
        ASSERT_TRUE(makeDir(root + u'/' + name)) << name.toStdString();
    ASSERT_TRUE(writeFile(root + u"/a1"_s, "not a folder"));
    ASSERT_TRUE(makeDir(tmp.path() + u"/elsewhere"_s));
    ASSERT_TRUE(makeSymlink(tmp.path() + u"/elsewhere"_s, root + u"/a3"_s));
    ASSERT_TRUE(makeSymlink(root + u"/missing"_s, root + u"/a4"_s));

    // Names compare ignoring case, and within equal names upper case comes first ("A", "a2", "B",
    // "b"). ".hidden" sorts first, and the Cyrillic names follow the Latin ones.
    const QStringList expected = {u".hidden"_s, u"A"_s, u"a2"_s, u"B"_s, u"b"_s,
                                  u"c"_s,       u"А"_s, u"б"_s,  u"Я"_s};
    EXPECT_EQ(ListOrderFolders(root), expected);
    // A trailing slash on the root gives the same list.
    EXPECT_EQ(ListOrderFolders(root + u'/'), expected);
}

TEST(QueueScanListing, MissingFoldersGiveNothing) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(writeFile(tmp.path() + u"/file"_s, "x"));
    // A missing path, a regular file and an empty string all give empty lists instead of failing.
    for (const QString& path : {tmp.path() + u"/missing"_s, tmp.path() + u"/file"_s, QString()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(ListOrderFolders(path).isEmpty());
        EXPECT_TRUE(ListPictures(path).isEmpty());
    }
}

TEST(QueueScanListing, PicturesAreRegularFilesOfTheTakenKindsInAnyCase) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path();
    // Taken extensions count in any case. Settings and backup names, near-miss extensions, a bare
    // "bmp" or "jpeg", and gif or webp do not.
    for (const QString& name :
         {u"0002.bmp"_s,  u"0001.BMP"_s,  u"photo.Bmp"_s, u".hidden.bmp"_s, u"Фото.bmp"_s, u"альбом.BMP"_s,
          u"1.JPG"_s,     u"1.JPG.ini"_s, u"2.jpeg"_s,    u"3.Png"_s,       u"4.TIF"_s,    u"5.tiff"_s,
          u"x.bmp.ini"_s, u"x.bmpx"_s,    u"x.bm"_s,      u"bmp"_s,         u"x.gif"_s,    u"x.jpg.bak"_s,
          u"x.tiffx"_s,   u"x.webp"_s,    u"jpeg"_s})
        ASSERT_TRUE(writeFile(dir + u'/' + name, "BM")) << name.toStdString();
    // A folder, a link to a valid picture, a dangling link and a FIFO, each with a picture's
    // extension, must stay out of the list.
    ASSERT_TRUE(makeDir(dir + u"/folder.bmp"_s));
    ASSERT_TRUE(makeSymlink(dir + u"/0002.bmp"_s, dir + u"/link.bmp"_s));
    ASSERT_TRUE(makeSymlink(dir + u"/missing.bmp"_s, dir + u"/broken.bmp"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir + u"/pipe.bmp"_s).constData(), 0600), 0);

    const QByteArray odd = QFile::encodeName(dir) + "/\xcf\xf0\xe8\xec\xe5\xf0.bmp"; // Windows-1251
    // Opened with raw bytes so the name reaches the file system without passing through QString.
    const int oddFd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(oddFd, 0);
    ::close(oddFd);

    // Sorted the same way as order folders: the dot name first, then digits, Latin and Cyrillic,
    // ignoring case ("альбом" before "Фото").
    const QStringList expected = {u".hidden.bmp"_s, u"0001.BMP"_s,   u"0002.bmp"_s, u"1.JPG"_s,
                                  u"2.jpeg"_s,      u"3.Png"_s,      u"4.TIF"_s,    u"5.tiff"_s,
                                  u"photo.Bmp"_s,   u"альбом.BMP"_s, u"Фото.bmp"_s};
    EXPECT_EQ(ListPictures(dir), expected);

    // What looks like a picture and is not one, and a name that is not text, are handed back to be told.
    const TOrderFiles files(dir);
    EXPECT_EQ(files.Pictures(), expected);
    EXPECT_EQ(files.SettingsName(u"1.JPG"_s), u"1.JPG.ini"_s);
    QStringList passed;
    for (const TPassedOver& entry : files.PassedOver())
        passed << entry.Name + u" - "_s + entry.Reason;
    // Sorted before comparing, since this test does not fix the order of PassedOver.
    passed.sort();
    // A name that cannot be decoded is reported with each of its bytes written as a \x escape, so
    // the operator still sees something printable.
    EXPECT_EQ(passed, (QStringList{u"\\xcf\\xf0\\xe8\\xec\\xe5\\xf0.bmp - имя файла не в кодировке UTF-8"_s,
                                   u"broken.bmp - ссылка, а не файл"_s, u"folder.bmp - папка, а не файл"_s,
                                   u"link.bmp - ссылка, а не файл"_s, u"pipe.bmp - не обычный файл"_s}));
}

// One definition of a picture's name for every listing, with the type the operator is shown.
TEST(QueueScanListing, PictureNamesAndTheirTypes) {
    struct NameCase {
        QString name;
        QString type; // empty: not a picture's name
    };
    // Only the last extension decides: "1.jpg.png" is PNG, "1.jpg.ini" is nothing. ".jpg" with no
    // stem counts, while "jpe" and "gif" are not taken.
    const NameCase cases[] = {
        {u"1.jpg"_s, u"JPEG"_s}, {u"1.JPEG"_s, u"JPEG"_s},   {u"1.Png"_s, u"PNG"_s},
        {u"1.tif"_s, u"TIFF"_s}, {u"1.TIFF"_s, u"TIFF"_s},   {u"1.bmp"_s, u"BMP"_s},
        {u".jpg"_s, u"JPEG"_s},  {u"1.jpg.ini"_s, {}},       {u"1.jpg.png"_s, u"PNG"_s},
        {u"1.gif"_s, {}},        {u"1.jpe"_s, {}},           {u"jpg"_s, {}},
        {u"1.tiff.txt"_s, {}},   {u"Фото.JPG"_s, u"JPEG"_s},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(PictureTypeOfName(c.name), c.type);
        EXPECT_EQ(IsPictureName(c.name), !c.type.isEmpty());
        // The byte overload must agree with the QString one, including for Cyrillic names encoded
        // with QFile::encodeName.
        EXPECT_EQ(IsPictureName(QFile::encodeName(c.name)), !c.type.isEmpty());
    }
    // The filters are given in lower case only.
    EXPECT_EQ(PictureNameFilters(),
              (QStringList{u"*.jpg"_s, u"*.jpeg"_s, u"*.png"_s, u"*.tif"_s, u"*.tiff"_s, u"*.bmp"_s}));
}

// Through an opened folder handle, a subfolder whose name is not valid UTF-8 is left out of the
// list and reported in passed, with \x escapes.
TEST(QueueScanListing, OrderFoldersWhoseNamesAreNotTextAreHandedBack) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(makeDir(tmp.path() + u"/1001"_s));
    // Made with raw bytes through mkdir so the name is not converted.
    ASSERT_EQ(::mkdir((QFile::encodeName(tmp.path()) + "/\xe7\xe0\xea\xe0\xe7").constData(), 0700), 0);
    QList<TPassedOver> passed;
    EXPECT_EQ(ListOrderFolders(TFolderHandle::Open(tmp.path()), &passed), QStringList{u"1001"_s});
    ASSERT_EQ(passed.size(), 1);
    EXPECT_EQ(passed.first().Name, u"\\xe7\\xe0\\xea\\xe0\\xe7"_s);
}

// ---------------------------------------------------------------------------------------------
// Settings files

struct FindCase {
    // One lookup case: entries to create, the picture asked about and the settings name expected
    // back.
    const char* title;
    std::vector<QString> files;   // created as regular files in the order folder
    std::vector<QString> folders; // created as folders in the order folder
    QString picture;
    QString expected; // name inside the order folder, empty: none
};

TEST(QueueScanSettings, FindsTheSettingsFileExactSpellingFirst) {
    // The exact spelling wins over other cases. Among several other spellings the first in name
    // order wins, and upper case sorts first ("0001.BMP.INI" before "0001.bmp.INI"). The picture's
    // own extension must match ("3.jpeg" does not take "3.jpg.ini"), folders never count, and an
    // empty picture name finds nothing even though ".ini" exists.
    const std::vector<FindCase> cases = {
        {"exact", {u"0001.bmp.ini"_s}, {}, u"0001.bmp"_s, u"0001.bmp.ini"_s},
        {"other case", {u"0001.BMP.INI"_s}, {}, u"0001.bmp"_s, u"0001.BMP.INI"_s},
        {"exact preferred",
         {u"0001.BMP.INI"_s, u"0001.bmp.ini"_s, u"0001.Bmp.Ini"_s},
         {},
         u"0001.bmp"_s,
         u"0001.bmp.ini"_s},
        {"exact preferred for an upper-case picture",
         {u"0001.bmp.ini"_s, u"0001.BMP.ini"_s},
         {},
         u"0001.BMP"_s,
         u"0001.BMP.ini"_s},
        {"several other spellings: first in name order",
         {u"0001.bmp.INI"_s, u"0001.BMP.INI"_s},
         {},
         u"0001.Bmp"_s,
         u"0001.BMP.INI"_s},
        {"Cyrillic in other case", {u"ФОТО.BMP.INI"_s}, {}, u"Фото.bmp"_s, u"ФОТО.BMP.INI"_s},
        {"a JPEG's", {u"1.JPG.ini"_s}, {}, u"1.JPG"_s, u"1.JPG.ini"_s},
        {"a TIFF's in other case", {u"2.tiff.INI"_s}, {}, u"2.TIFF"_s, u"2.tiff.INI"_s},
        {"not another kind's", {u"3.jpg.ini"_s}, {}, u"3.jpeg"_s, QString()},
        {"none", {u"0001.ini"_s, u"0001.bmp.ini.bak"_s, u"0001.bmp"_s}, {}, u"0001.bmp"_s, QString()},
        {"a folder is not a settings file",
         {u"0001.BMP.ini"_s},
         {u"0001.bmp.ini"_s},
         u"0001.bmp"_s,
         u"0001.BMP.ini"_s},
        {"only a folder", {}, {u"0001.bmp.ini"_s}, u"0001.bmp"_s, QString()},
        {"empty picture name", {u".ini"_s}, {}, QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString dir = tmp.path();
        for (const auto& name : c.files)
            ASSERT_TRUE(writeFile(dir + u'/' + name, "[Main]\r\n"));
        for (const auto& name : c.folders)
            ASSERT_TRUE(makeDir(dir + u'/' + name));
        // The expected result is a full path under the folder given. The second call checks that a
        // trailing slash is not doubled.
        const QString want = c.expected.isEmpty() ? QString() : dir + u'/' + c.expected;
        EXPECT_EQ(FindPictureSettingsFile(dir, c.picture), want);
        EXPECT_EQ(FindPictureSettingsFile(dir + u'/', c.picture), want) << "order folder with a trailing /";
    }
}

TEST(QueueScanSettings, NeverLooksOutsideTheOrderFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString order = tmp.path() + u"/order"_s;
    ASSERT_TRUE(makeDir(order + u"/sub"_s));
    ASSERT_TRUE(writeFile(tmp.path() + u"/outside.bmp.ini"_s, "[Main]\r\nCopies=1\r\nFormat=A\r\n"));
    ASSERT_TRUE(writeFile(order + u"/sub/0001.bmp.ini"_s, "[Main]\r\nCopies=1\r\nFormat=A\r\n"));
    ASSERT_TRUE(makeSymlink(tmp.path() + u"/outside.bmp.ini"_s, order + u"/linked.bmp.ini"_s));

    // A name climbing out with "..", one naming a subfolder, an absolute path, and a picture whose
    // settings file is a link out all find nothing. ReadPictureSettings reports them as not found.
    for (const QString& picture :
         {u"../outside.bmp"_s, u"sub/0001.bmp"_s, tmp.path() + u"/outside.bmp"_s, u"linked.bmp"_s}) {
        SCOPED_TRACE(picture.toStdString());
        EXPECT_EQ(FindPictureSettingsFile(order, picture), QString());
        EXPECT_FALSE(ReadPictureSettings(order, picture).found);
    }
}

// Writes FF FE, then each UTF-16 unit low byte first, e.g. 'Ф' (U+0424) becomes 24 04.
QByteArray utf16LeBom(const QString& text) {
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

struct ReadCase {
    const char* title;
    QString fileName;
    QByteArray bytes;
    qint32 copies;
    QString format;
};

// Copies accepts hex written with "$" or "0x": "$10" gives 16 and "0x1F" gives 31. The section,
// the keys and the file name match ignoring case. A wrong section leaves 0 and an empty format,
// while a non-number Copies gives 0 but keeps Format; in both cases the file still counts as
// found.
TEST(QueueScanSettings, ReadsCopiesAndFormatInEveryEncoding) {
    const std::vector<ReadCase> cases = {
        {"UTF-16LE with BOM", u"0001.bmp.ini"_s, utf16LeBom(u"[Main]\r\nCopies=3\r\nFormat=Фото 10x15\r\n"_s),
         3, u"Фото 10x15"_s},
        // "Фото 10x15" in Windows-1251.
        {"Windows-1251", u"0001.bmp.ini"_s,
         QByteArray("[Main]\r\nCopies=2\r\nFormat=\xD4\xEE\xF2\xEE 10x15\r\n"), 2, u"Фото 10x15"_s},
        {"UTF-8", u"0001.bmp.ini"_s, u"[Main]\nCopies=1\nFormat=Фото 10x15\n"_s.toUtf8(), 1, u"Фото 10x15"_s},
        {"hex with $", u"0001.bmp.ini"_s, QByteArray("[Main]\r\nCopies=$10\r\nFormat=9x13\r\n"), 16,
         u"9x13"_s},
        {"hex with 0x", u"0001.bmp.ini"_s, QByteArray("[Main]\r\nCopies=0x1F\r\nFormat=9x13\r\n"), 31,
         u"9x13"_s},
        {"section and keys in other case, file in other case", u"0001.BMP.INI"_s,
         QByteArray("[MAIN]\r\ncopies=4\r\nFORMAT=A4\r\n"), 4, u"A4"_s},
        {"keys missing", u"0001.bmp.ini"_s, QByteArray("[Other]\r\nCopies=5\r\nFormat=A4\r\n"), 0, QString()},
        {"not a number", u"0001.bmp.ini"_s, QByteArray("[Main]\r\nCopies=two\r\nFormat=A4\r\n"), 0, u"A4"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(writeFile(tmp.path() + u'/' + c.fileName, c.bytes));
        const TPictureSettings settings = ReadPictureSettings(tmp.path(), u"0001.bmp"_s);
        EXPECT_TRUE(settings.found);
        EXPECT_EQ(settings.Copies, c.copies);
        EXPECT_EQ(settings.Format, c.format);
    }
}

// With no settings file the result is not found, 0 copies and an empty format.
TEST(QueueScanSettings, NoSettingsFileGivesDefaults) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(writeFile(tmp.path() + u"/0001.bmp"_s, "BM"));
    const TPictureSettings settings = ReadPictureSettings(tmp.path(), u"0001.bmp"_s);
    EXPECT_FALSE(settings.found);
    EXPECT_EQ(settings.Copies, 0);
    EXPECT_TRUE(settings.Format.isEmpty());
}

TEST(QueueScanSettings, ASettingsFileAboveItsLimitIsNotReadAndSaysWhy) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray settings = "[Main]\r\nFormat=10x15\r\nCopies=2\r\n";
    const struct {
        qint64 size;
        QString readError; // empty: it reads
    } cases[] = {
        {kMaxSettingsBytes, QString()},
        {kMaxSettingsBytes + 1, u"файл слишком велик: 64 КБ"_s},
        {65 * 1024, u"файл слишком велик: 65 КБ"_s},
        {3 * 1024 * 1024 / 2, u"файл слишком велик: 1,5 МБ"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_TRUE(
            writeFile(tmp.path() + u"/1.bmp.ini"_s, settings + QByteArray(c.size - settings.size(), ' ')));
        const TPictureSettings read = ReadPictureSettings(tmp.path(), u"1.bmp"_s);
        EXPECT_TRUE(read.found);
        EXPECT_EQ(read.Printable(), c.readError.isEmpty());
        EXPECT_EQ(read.ReadError, c.readError);
        EXPECT_EQ(read.Format, c.readError.isEmpty() ? u"10x15"_s : QString());
    }
}

struct PrintableCase {
    const char* title;
    const char* ini; // nullptr: no settings file
    bool printable;
};

TEST(QueueScanSettings, PrintableNeedsAFormatAndCopiesInTheLow16Bits) {
    // Printable needs a non-empty Format and Copies whose low 16 bits are not zero. 65536 is
    // 0x10000, so its low bits are 0; 65537 leaves 1.
    const PrintableCase cases[] = {
        {"no file", nullptr, false},
        {"empty format", "[Main]\r\nCopies=1\r\nFormat=\r\n", false},
        {"no format", "[Main]\r\nCopies=1\r\n", false},
        {"zero copies", "[Main]\r\nCopies=0\r\nFormat=10x15\r\n", false},
        {"65536 copies: low 16 bits are 0", "[Main]\r\nCopies=65536\r\nFormat=10x15\r\n", false},
        {"one copy", "[Main]\r\nCopies=1\r\nFormat=10x15\r\n", true},
        {"65537 copies", "[Main]\r\nCopies=65537\r\nFormat=10x15\r\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        if (c.ini != nullptr) {
            ASSERT_TRUE(writeFile(tmp.path() + u"/0001.bmp.ini"_s, QByteArray(c.ini)));
        }
        EXPECT_EQ(ReadPictureSettings(tmp.path(), u"0001.bmp"_s).Printable(), c.printable);
    }
}

// ---------------------------------------------------------------------------------------------
// Open for writing

// A shell that opens the file on fd 3 (">>": for writing, "<": for reading), says "open", closes
// it when told, says "closed" and ends at the next line or end of input. Killed if still running
// at the end of the test.
class Holder {
public:
    // The redirect goes into "exec 3%1": ">>" opens for appending without truncating, "<" for
    // reading. "sh" becomes $0 and the path $1, so the shell never parses the path. A failed open
    // exits with code 1 without ever saying "open".
    Holder(const QString& path, const char* redirect) {
        m_process.setProgram(u"/bin/sh"_s);
        m_process.setArguments({u"-c"_s,
                                u"exec 3%1\"$1\" || exit 1; echo open; read -r line; exec 3>&-; echo closed; "
                                u"read -r line; exit 0"_s.arg(QString::fromLatin1(redirect)),
                                u"sh"_s, path});
        m_process.start();
    }
    // Kills a shell still waiting, so a failed assertion does not leave it running.
    ~Holder() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Waits (at most 10 s) for the given line from the shell.
    bool waitFor(const QByteArray& line) {
        // Waits in rounds until a whole line is there. It gives false on timeout or when no more
        // data comes, and otherwise compares the trimmed line.
        const QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() ||
                !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return false;
        }
        return m_process.readLine().trimmed() == line;
    }
    // One newline releases the shell's pending read.
    bool tell() { return m_process.write("\n") == 1 && m_process.waitForBytesWritten(5000); }
    bool finish() {
        // Closing stdin makes the shell's last read hit end of input, so it exits. Only a normal
        // exit with code 0 counts as success.
        m_process.closeWriteChannel();
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

// While another process holds the file open for appending, IsOpenForWriting sees it; once that
// process closes it, it does not.
TEST(QueueScanOpenForWriting, AnotherProcessWritingCounts) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    if (!leasesWork(tmp.path()))
        GTEST_SKIP() << "no file leases here";
    const QString path = tmp.path() + u"/0001.bmp"_s;
    ASSERT_TRUE(writeFile(path, "BM"));

    Holder holder(path, ">>");
    ASSERT_TRUE(holder.waitFor("open"));
    EXPECT_TRUE(IsOpenForWriting(path));
    ASSERT_TRUE(holder.tell());
    ASSERT_TRUE(holder.waitFor("closed"));
    EXPECT_FALSE(IsOpenForWriting(path));
    EXPECT_TRUE(holder.finish());
}

// A reader alone does not count as a writer.
TEST(QueueScanOpenForWriting, AnotherProcessReadingDoesNotCount) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    if (!leasesWork(tmp.path()))
        GTEST_SKIP() << "no file leases here";
    const QString path = tmp.path() + u"/0001.bmp"_s;
    ASSERT_TRUE(writeFile(path, "BM"));

    Holder holder(path, "<");
    ASSERT_TRUE(holder.waitFor("open"));
    EXPECT_FALSE(IsOpenForWriting(path));
    ASSERT_TRUE(holder.tell());
    ASSERT_TRUE(holder.waitFor("closed"));
    EXPECT_TRUE(holder.finish());
}

TEST(QueueScanOpenForWriting, ThisProcessWritingCountsAndMissingFileDoesNot) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    if (!leasesWork(tmp.path()))
        GTEST_SKIP() << "no file leases here";
    const QString path = tmp.path() + u"/0001.bmp"_s;
    // A file that does not exist is not reported. A write descriptor held by this same process is,
    // until QFile closes it at the end of the scope.
    EXPECT_FALSE(IsOpenForWriting(path));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(IsOpenForWriting(path));
    }
    EXPECT_FALSE(IsOpenForWriting(path));
}

// ---------------------------------------------------------------------------------------------
// Stability: counted by the tracker's own clock from when it saw the file as it is, whatever the
// file's time says (a writer's clock behind, on time or ahead).

class StabilityTracker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_path = m_tmp.path() + u"/0001.bmp"_s;
    }
    bool makeFile(const QByteArray& bytes, const QDateTime& modified) {
        return writeFile(m_path, bytes) && setModified(m_path, modified);
    }
    // Sets the clock the tracker reads, then asks it, so each call stands for a look at that
    // moment in milliseconds.
    bool stableAt(qint64 ms) {
        m_now = ms;
        return m_tracker.IsStable(m_path);
    }

    QTemporaryDir m_tmp;
    QString m_path;
    qint64 m_now = 0;
    // The tracker takes its time only from this lambda, so tests set the moment of each look
    // themselves.
    TStabilityTracker m_tracker{[this] { return m_now; }};
};

// The file's time from the wall clock's now: a writer's clock ten minutes behind, on time, ahead.
const qint64 kWriterClocks[] = {-600, 0, 600};

// The first look is never stable, and the file must then stay unchanged for kQuietMs. First seen
// at 5000, it is not stable at 4999 + kQuietMs but is at 5000 + kQuietMs, whatever time is stamped
// on the file.
TEST_F(StabilityTracker, AFileIsStableAfterASecondSeenUnchangedWhateverItsTime) {
    for (const qint64 writerSecs : kWriterClocks) {
        SCOPED_TRACE(writerSecs);
        TStabilityTracker tracker([this] { return m_now; });
        ASSERT_TRUE(makeFile("BM", QDateTime::currentDateTimeUtc().addSecs(writerSecs)));
        m_now = 5000;
        EXPECT_FALSE(tracker.IsStable(m_path)) << "first seen now";
        m_now = 5000 + TStabilityTracker::kQuietMs - 1;
        EXPECT_FALSE(tracker.IsStable(m_path));
        m_now = 5000 + TStabilityTracker::kQuietMs;
        EXPECT_TRUE(tracker.IsStable(m_path));
    }
}

struct ChangeCase {
    const char* title;
    QByteArray after;
    qint64 afterModifiedSecs; // from the first time
};

// A writer that goes on in steps, its clock behind, on time or ahead: each change starts the quiet
// second again, whether the file's time moves forward, stays or goes back.
TEST_F(StabilityTracker, AChangeStartsTheQuietSecondAgain) {
    // Each case looks at 0, changes the file, and sees the change at 600, which restarts the
    // count. At 1200 only 600 ms have passed since then; at 1600 the full 1000 ms have.
    const ChangeCase cases[] = {
        {"size", "BMxx", 0},
        {"time forward", "BM", 1},
        {"time back", "BM", -1},
        {"size and time", "BMxx", 1},
    };
    for (const qint64 writerSecs : kWriterClocks) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.title);
            SCOPED_TRACE(writerSecs);
            TStabilityTracker tracker([this] { return m_now; });
            const QDateTime first = QDateTime::currentDateTimeUtc().addSecs(writerSecs);
            ASSERT_TRUE(makeFile("BM", first));
            m_now = 0;
            EXPECT_FALSE(tracker.IsStable(m_path));
            ASSERT_TRUE(makeFile(c.after, first.addSecs(c.afterModifiedSecs)));
            m_now = 600;
            EXPECT_FALSE(tracker.IsStable(m_path));
            m_now = 1200;
            EXPECT_FALSE(tracker.IsStable(m_path)) << "only 600 ms since the change";
            m_now = 1600;
            EXPECT_TRUE(tracker.IsStable(m_path));
        }
    }
}

TEST_F(StabilityTracker, MissingFileIsNotStable) {
    // A missing file is never stable. The count starts when it first appears at 6000 and ends at
    // 7000; once the file is removed again it is not stable.
    EXPECT_FALSE(stableAt(0));
    EXPECT_FALSE(stableAt(5000));
    ASSERT_TRUE(makeFile("BM", baseTime()));
    EXPECT_FALSE(stableAt(6000));
    EXPECT_TRUE(stableAt(7000));
    ASSERT_TRUE(QFile::remove(m_path));
    EXPECT_FALSE(stableAt(8000));
}

TEST_F(StabilityTracker, FileOpenForWritingIsNotStableEvenWhenOld) {
    if (!leasesWork(m_tmp.path()))
        GTEST_SKIP() << "no file leases here";
    // An old, unchanged file stops being stable while it is held open for writing, even long
    // after.
    ASSERT_TRUE(makeFile("BM", baseTime()));
    EXPECT_FALSE(stableAt(0));
    EXPECT_TRUE(stableAt(1000));
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        EXPECT_FALSE(stableAt(2000));
        EXPECT_FALSE(stableAt(7000));
    }
    // Watched afresh once the writer closed it.
    EXPECT_FALSE(stableAt(7000));
    // After the writer closes it, the file is first seen again at 7000 and is stable at 8000.
    EXPECT_TRUE(stableAt(8000));
}

TEST_F(StabilityTracker, ForgetsFilesNotAskedAboutForAMinute) {
    ASSERT_TRUE(makeFile("BM", baseTime()));
    // Asked about now and then: the time seen unchanged keeps counting.
    EXPECT_FALSE(stableAt(0));
    // Gaps of 30 s and 50 s between looks keep what was seen. The 60 s gap from 80000 to 140000
    // drops it, so it needs another full quiet second.
    EXPECT_TRUE(stableAt(30'000));
    EXPECT_TRUE(stableAt(80'000));
    // Not asked about for a minute: watched afresh.
    EXPECT_FALSE(stableAt(140'000));
    EXPECT_TRUE(stableAt(141'000));
}

} // namespace
