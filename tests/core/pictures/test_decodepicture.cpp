// DecodePicture as the server calls it: the reader chosen by the file's content, the descriptor read in
// place, and damaged files of every format refused for their own reason: as still being written when
// they are merely short, as too large before their pixels are decoded, as broken otherwise.
#include "DecoderTests.h"

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace DecoderTests;
using namespace PictureWriters;

namespace {

using DecodePictureTest = DecoderTest;

// left() returns the whole array when the size reaches its length, so every cut is a prefix of the
// file.
QByteArray Cut(const QByteArray& bytes, qsizetype size) {
    return bytes.left(size);
}

// Each file name carries the wrong extension, so decoding correctly shows the reader was chosen
// from the bytes.
TEST_F(DecodePictureTest, TheReaderIsChosenByContentAndReadsInPlace) {
    const TSamples samples = Gradient(20, 10, 3);
    const struct {
        const char* name; // a misleading one
        QByteArray file;
    } cases[] = {
        {"jpeg.png", JpegBytes(samples)},
        {"png.tif", PngBytes(samples, {.Kind = TPngKind::Rgb})},
        {"tiff.jpg", TiffBytes(samples, {.Kind = TTiffKind::Rgb, .Compression = TTiffCompression::Lzw})},
    };
    for (const auto& c : cases) {
        const QString path = Write(QString::fromLatin1(c.name), c.file);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The offset is moved to 7 before decoding. The check after the call shows DecodePicture
        // still decodes the whole file and leaves the descriptor's offset where it was.
        ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
        const TDecodedPicture picture = DecodePicture(fd, path);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7) << c.name;
        ::close(fd);
        ASSERT_EQ(picture.Image.size(), QSize(20, 10)) << c.name;
        // FF D8 starts a JPEG, which is lossy, so a mean distance under 2 is allowed. PNG and TIFF
        // must match within 0.01.
        EXPECT_LT(DistanceTo(picture.Image, samples).Mean, c.file.startsWith("\xFF\xD8") ? 2 : 0.01)
            << c.name;
        // Loading by path must give the same image as decoding the open descriptor.
        EXPECT_EQ(LoadPicture(path), picture.Image) << c.name;
    }
}

TEST_F(DecodePictureTest, DamagedFilesAreRefusedWithTheirReason) {
    const TSamples colour = Gradient(64, 48, 3);
    const QByteArray jpeg = JpegBytes(colour);
    const QByteArray progressive = JpegBytes(colour, {.Progressive = true});
    const QByteArray png = PngBytes(Noise(64, 48, 3, 8, 2), {.Kind = TPngKind::Rgb});
    const QByteArray tiff = TiffBytes(Noise(64, 48, 3, 8, 3), {.Kind = TTiffKind::Rgb});
    // Takes the array by value and replaces one byte, leaving the original intact for the other
    // cases.
    const auto withByte = [](QByteArray b, qsizetype at, char value) {
        b[at] = value;
        return b;
    };
    QByteArray hugeJpeg = jpeg;
    // Only the declared size changes. 40000 * 40000 = 1,600,000,000 pixels exceeds the 250,000,000
    // the expected reason names, so the refusal must come from the header alone.
    SetJpegSize(hugeJpeg, 40000, 40000);
    QByteArray hugePng = png;
    SetPngSize(hugePng, 40000, 40000);
    // The profile cut into pieces of 100 bytes, the second piece numbered 1 like the first.
    QByteArray doubledPiece = JpegBytes(colour, {.Icc = SrgbProfile(), .IccPieceBytes = 100});
    // The match covers "ICC_PROFILE", its NUL and the sequence number 2, so offset 12 is that
    // number. Setting it to 1 gives two pieces the same number.
    doubledPiece[doubledPiece.indexOf(QByteArray("ICC_PROFILE\0\x02", 13)) + 12] = 1;
    // The picture-data chunk's type; damage 10 bytes past it lands inside the compressed data.
    const qsizetype idat = png.indexOf("IDAT");

    // A PNG starts with an 8-byte signature, so cutting to 8 leaves only that. The header chunk's
    // checksum spans bytes 29 to 32, which puts byte 30 inside it. The last 12 bytes are the end
    // chunk: length, type and checksum.
    const struct {
        const char* name;
        QByteArray file;
        TOutcome outcome;
        const char* reason; // found in the message
    } cases[] = {
        {"JPEG cut in half", Cut(jpeg, jpeg.size() / 2), TOutcome::Incomplete,
         "не дойдя до конца снимка JPEG"},
        {"progressive JPEG cut", Cut(progressive, progressive.size() * 2 / 3), TOutcome::Incomplete,
         "не дойдя до конца снимка JPEG"},
        {"JPEG without its end marker", Cut(jpeg, jpeg.size() - 2), TOutcome::Incomplete, "снимка JPEG"},
        {"JPEG of two bytes", Cut(jpeg, 2), TOutcome::Incomplete,
         "обрывается на сигнатуре формата JPEG: в нём 2 байта"},
        {"JPEG declaring 40000 x 40000", hugeJpeg, TOutcome::TooLarge,
         "размером 40000 x 40000 пикселей превышает предел в 250000000 пикселей"},
        {"JPEG with garbage after its start", QByteArray("\xFF\xD8\xFF", 3) + QByteArray(200, 0x42),
         TOutcome::Broken, "файл JPEG повреждён"},
        {"JPEG profile pieces numbered twice", doubledPiece, TOutcome::Broken,
         "части встроенного цветового профиля не пронумерованы от 1 до"},
        {"CMYK JPEG without a profile", JpegBytes(Noise(8, 8, 4, 8, 5)), TOutcome::Broken,
         "в снимке CMYK нет встроенного цветового профиля"},
        {"PNG cut in half", Cut(png, png.size() / 2), TOutcome::Incomplete, "не дойдя до конца снимка PNG"},
        {"PNG without its end chunk", Cut(png, png.size() - 12), TOutcome::Incomplete, "снимка PNG"},
        {"PNG signature alone", Cut(png, 8), TOutcome::Incomplete, "снимка PNG"},
        {"PNG with damaged pixel data", withByte(png, idat + 10, char(png[idat + 10] ^ 0x10)),
         TOutcome::Broken, "файл PNG повреждён"},
        {"PNG with a damaged header checksum", withByte(png, 30, char(png[30] ^ 0x01)), TOutcome::Broken,
         "CRC error"},
        {"PNG declaring 40000 x 40000", hugePng, TOutcome::TooLarge, "40000 x 40000 пикселей"},
        {"TIFF cut before its directory", Cut(tiff, tiff.size() / 2), TOutcome::Incomplete,
         "не дойдя до конца снимка TIFF"},
        {"TIFF header alone", Cut(tiff, 4), TOutcome::Incomplete, "снимка TIFF"},
        {"TIFF strip cut short", Cut(HandMadeTiff(20, 10, 3, 600), 200), TOutcome::Incomplete,
         "полоса 0 снимка TIFF заканчивается на байте"},
        {"TIFF declaring 40000 x 40000", HandMadeTiff(40000, 40000, 3, 100), TOutcome::TooLarge,
         "40000 x 40000 пикселей"},
        {"TIFF without its size",
         QByteArray("II*\0\x08\0\0\0\x01\0\xFE\0\x04\0\x01\0\0\0\0\0\0\0\0\0\0\0", 26), TOutcome::Broken,
         "файл TIFF повреждён"},
        {"TIFF of 9 samples a pixel", TiffBytes(Noise(4, 4, 9, 8, 7), {.Kind = TTiffKind::Grey}),
         TOutcome::Broken, "каналов на пиксель: 9, поддерживается не больше"},
        {"CMYK TIFF without a profile", TiffBytes(Noise(8, 8, 4, 8, 6), {.Kind = TTiffKind::Cmyk}),
         TOutcome::Broken, "в снимке CMYK нет встроенного цветового профиля"},
        {"garbage", QByteArray(300, 0x42), TOutcome::Broken, ""},
    };
    // Numbering the files gives each case its own name, so the check that the message names the
    // file cannot be satisfied by an earlier case's file.
    int row = 0;
    for (const auto& c : cases) {
        const QString fileName = u"damaged-%1.pic"_s.arg(++row);
        const TResult got = Decode(Write(fileName, c.file));
        // Outcome names are compared rather than the values themselves, so a failure prints
        // readable outcomes.
        EXPECT_STREQ(Name(got.Outcome), Name(c.outcome)) << c.name << ": " << got.Message;
        EXPECT_NE(got.Message.find(fileName.toStdString()), std::string::npos)
            << c.name << ": " << got.Message;
        // The garbage case has an empty reason, which matches any message, so it checks only the
        // outcome and the file name.
        EXPECT_NE(got.Message.find(c.reason), std::string::npos) << c.name << ": " << got.Message;
    }
}

} // namespace
