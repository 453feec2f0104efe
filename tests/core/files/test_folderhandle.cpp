// A folder held open: what is done through it stays in that folder whatever its path holds later, and
// nothing is ever opened through a link or waited for.
#include "core/files/FolderHandle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Gives gtest a printer for QString, so a failed check on a name shows the text in quotes rather
// than its raw object bytes; gtest finds it only when a QString is printed, and it is marked
// maybe_unused because no code calls it directly.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Each test gets a fresh temporary folder. These helpers go by path, so they see whatever the path
// holds at that moment, and the tests compare that against what the handles did.
class FolderHandleTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    bool write(const QString& name, const QByteArray& bytes) const {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Makes a symbolic link called name inside the test folder that points at target as given,
    // here always an absolute path. It is true only when symlink returns 0.
    bool link(const QString& target, const QString& name) const {
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(name)).constData()) ==
               0;
    }
};

// The handles are taken before the swap, so every later call through order must act on the folder
// that is now queue/moved, never on private.
TEST_F(FolderHandleTest, WorksInTheFolderItOpenedAfterItsPathLeadsElsewhere) {
    ASSERT_TRUE(QDir().mkpath(path(u"queue/order"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"private"_s)));
    ASSERT_TRUE(write(u"queue/order/1.bmp"_s, "order's"));
    ASSERT_TRUE(write(u"private/1.bmp"_s, "private"));
    ASSERT_TRUE(write(u"private/2.bmp"_s, "private"));
    const TFolderHandle queue = TFolderHandle::Open(path(u"queue"_s));
    const TFolderHandle order = queue.OpenFolder(u"order"_s);

    // The order folder swapped for a link to a private folder.
    ASSERT_TRUE(QDir().rename(path(u"queue/order"_s), path(u"queue/moved"_s)));
    ASSERT_TRUE(link(path(u"private"_s), u"queue/order"_s));

    // pread reads from offset 0 without moving any file position. The buffer holds 16 bytes and
    // the file has 7, so a result of 7 shows that the whole file came from the moved folder and
    // not from the private one.
    const TFileHandle file = order.OpenFile(u"1.bmp"_s);
    char bytes[16] = {};
    ASSERT_EQ(::pread(file.Fd(), bytes, sizeof bytes, 0), 7);
    EXPECT_EQ(QByteArray(bytes, 7), QByteArray("order's"));
    EXPECT_FALSE(order.Remove(u"2.bmp"_s)); // not in the folder opened
    EXPECT_TRUE(order.Remove(u"1.bmp"_s));
    EXPECT_EQ(read(u"private/1.bmp"_s), QByteArray("private"));
    EXPECT_EQ(read(u"private/2.bmp"_s), QByteArray("private"));
    // The removal went through the held folder: the file is gone from its new path, while the
    // private folder still has both files.
    EXPECT_FALSE(QFile::exists(path(u"queue/moved/1.bmp"_s)));

    // The link in the order's place is never opened as a folder.
    EXPECT_THROW(queue.OpenFolder(u"order"_s), TFolderError);
    // RemoveFolder reports false for the link and removes nothing, so the private folder is still
    // a folder afterwards.
    EXPECT_FALSE(queue.RemoveFolder(u"order"_s));
    EXPECT_TRUE(QFileInfo(path(u"private"_s)).isDir());
}

// Each name is refused for its own reason: a link, a FIFO (opening it for reading would block
// until a writer came), a folder, a missing file, names that climb out with "..", and the empty
// name.
TEST_F(FolderHandleTest, OnlyRegularFilesOpenAndNothingWaits) {
    ASSERT_TRUE(write(u"target.bmp"_s, "x"));
    ASSERT_TRUE(link(path(u"target.bmp"_s), u"link.bmp"_s));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(u"fifo.bmp"_s)).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(path(u"folder.bmp"_s)));
    const TFolderHandle folder = TFolderHandle::Open(m_dir.path());

    EXPECT_TRUE(folder.OpenFile(u"target.bmp"_s).IsOpen());
    for (const QString& name : {u"link.bmp"_s, u"fifo.bmp"_s, u"folder.bmp"_s, u"missing.bmp"_s,
                                u"../target.bmp"_s, u".."_s, QString()})
        EXPECT_THROW(folder.OpenFile(name), TFolderError) << name.toStdString();
    // The folder itself cannot be opened through a link either.
    ASSERT_TRUE(link(m_dir.path(), u"self"_s));
    // Both the plain path and the path with a trailing slash must be refused, because a trailing
    // slash makes the system follow the link.
    EXPECT_THROW(TFolderHandle::Open(path(u"self"_s)), TFolderError);
    EXPECT_THROW(TFolderHandle::Open(path(u"self/"_s)), TFolderError);
}

// The odd name is created with a raw open on its bytes, because a QString path would be encoded
// before it reached the file system.
TEST_F(FolderHandleTest, EntriesTellKindsAndNamesThatAreNotText) {
    ASSERT_TRUE(write(u"a.bmp"_s, "x"));
    ASSERT_TRUE(QDir().mkpath(path(u"sub"_s)));
    ASSERT_TRUE(link(path(u"a.bmp"_s), u"l.bmp"_s));
    const QByteArray odd = QFile::encodeName(m_dir.path()) + "/\xff\xfe.bmp";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // Entries are keyed by their raw bytes, since that odd name has no text form. The count of 4
    // also shows that "." and ".." are not listed.
    const TFolderHandle folder = TFolderHandle::Open(m_dir.path());
    QMap<QByteArray, TFolderHandle::TEntry> byRaw;
    for (const TFolderHandle::TEntry& entry : folder.Entries())
        byRaw.insert(entry.Raw, entry);
    ASSERT_EQ(byRaw.size(), 4);
    EXPECT_EQ(byRaw.value("a.bmp").Kind, TFolderHandle::TEntry::TKind::RegularFile);
    EXPECT_EQ(byRaw.value("sub").Kind, TFolderHandle::TEntry::TKind::Folder);
    EXPECT_EQ(byRaw.value("l.bmp").Kind, TFolderHandle::TEntry::TKind::Link);
    EXPECT_FALSE(byRaw.value("\xff\xfe.bmp").Readable());
    EXPECT_TRUE(byRaw.value("a.bmp").Readable());
}

// Without the replace flag, MoveTo returns false and the existing target keeps its content. With
// true, the target is overwritten and the source name disappears.
TEST_F(FolderHandleTest, MovesNeverReplaceUnlessAsked) {
    ASSERT_TRUE(QDir().mkpath(path(u"from"_s)));
    ASSERT_TRUE(QDir().mkpath(path(u"to"_s)));
    ASSERT_TRUE(write(u"from/p.bmp"_s, "new"));
    ASSERT_TRUE(write(u"to/p.bmp"_s, "old"));
    const TFolderHandle from = TFolderHandle::Open(path(u"from"_s));
    const TFolderHandle to = TFolderHandle::Open(path(u"to"_s));
    EXPECT_FALSE(from.MoveTo(u"p.bmp"_s, to, u"p.bmp"_s));
    EXPECT_EQ(read(u"to/p.bmp"_s), QByteArray("old"));
    EXPECT_TRUE(from.MoveTo(u"p.bmp"_s, to, u"p.bmp"_s, true));
    EXPECT_EQ(read(u"to/p.bmp"_s), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(path(u"from/p.bmp"_s)));
}

// Bytes that form valid UTF-8 text are kept as text. Every other byte, and every control
// character, is shown as a backslash, an x and two lower-case hex digits.
TEST(EscapedFileName, KeepsTextAndEscapesTheRest) {
    const struct {
        QByteArray raw;
        QString shown;
    } cases[] = {
        {"plain.bmp", u"plain.bmp"_s},
        {"\xd0\x97\xd0\xb0\xd0\xba\xd0\xb0\xd0\xb7", u"Заказ"_s},
        {"\xcf\xf0\xe8\xec\xe5\xf0.bmp", u"\\xcf\\xf0\\xe8\\xec\\xe5\\xf0.bmp"_s}, // Windows-1251
        {"a\xff", u"a\\xff"_s},
        {"\xd0", u"\\xd0"_s},                   // a sequence cut short
        {"tab\there", u"tab\\x09here"_s},       // control characters never reach the log as they are
        {"\xed\xa0\x80", u"\\xed\\xa0\\x80"_s}, // an encoded surrogate is not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedFileName(c.raw), c.shown) << c.raw.toHex().toStdString();
}

} // namespace
