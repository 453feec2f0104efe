// Printed pictures waiting for their jobs: moved out of the order whole, never over another file, and
// put back as a new picture asking only for the copies that did not print.
#include "core/engine/SentPictures.h"
#include "core/files/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
class SentPictures : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(order()));
        write(order() + u"/1.bmp"_s, "BMpixels");
        write(order() + u"/1.bmp.ini"_s, "[Main]\r\nFormat=10x15\r\nCopies=12000\r\n");
        // An old time, as a picture that came long ago.
        const QByteArray name = QFile::encodeName(order() + u"/1.bmp"_s);
        const timespec times[2] = {{1000, 0}, {1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString order() const { return m_dir.path() + u"/ToPrint/1234"_s; }
    QString waiting() const { return SentFolderPath(m_dir.path() + u"/Data/"_s, u"17"_s); }

    QTemporaryDir m_dir;
};

TEST_F(SentPictures, APictureWaitsAndGoesBackForTheCopiesThatDidNotPrint) {
    ASSERT_EQ(MovePictureFiles(order() + u"/1.bmp"_s, order() + u"/1.bmp.ini"_s, waiting()),
              TMoveResult::Done);
    EXPECT_TRUE(QDir(order()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(waiting() + u"1.bmp"_s));
    EXPECT_EQ(QFileInfo(waiting() + u"1.bmp"_s).lastModified().toSecsSinceEpoch(), 1000); // moved, not copied

    ASSERT_EQ(RestoreSentPicture(waiting(), u"1.bmp"_s, order(), 2001), TRestoreResult::Done);
    EXPECT_FALSE(QFileInfo::exists(waiting() + u"1.bmp"_s));
    EXPECT_GT(QFileInfo(order() + u"/1.bmp"_s).lastModified().toSecsSinceEpoch(), 1000); // a new picture
    EXPECT_EQ(TIniFile(order() + u"/1.bmp.ini"_s).ReadInteger(u"Main"_s, u"Copies"_s, 0), 2001);
    EXPECT_EQ(TIniFile(order() + u"/1.bmp.ini"_s).ReadString(u"Main"_s, u"Format"_s, {}), u"10x15"_s);
}

TEST_F(SentPictures, NothingIsEverMovedOverAnotherFile) {
    ASSERT_TRUE(QDir().mkpath(waiting()));
    write(waiting() + u"1.bmp"_s, "another");
    EXPECT_EQ(MovePictureFiles(order() + u"/1.bmp"_s, order() + u"/1.bmp.ini"_s, waiting()),
              TMoveResult::PictureStays);
    EXPECT_TRUE(QFileInfo::exists(order() + u"/1.bmp"_s));

    // Back into an order that holds a new picture of that name: it waits.
    ASSERT_EQ(RestoreSentPicture(waiting(), u"1.bmp"_s, order(), 0), TRestoreResult::NameTaken);
    QFile kept(waiting() + u"1.bmp"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "another");
}
} // namespace
