// Pictures of every kind the queue takes, printed by the engine through the real CUPS print system and
// the private scheduler of the "cups" fixture, each page read back from the spooled PWG raster: JPEG,
// PNG and TIFF files end to end, turned by their EXIF orientation, their own colour profiles honoured
// with the printer's colour switch off and on (a JPEG converted while it is decoded printing as one
// converted afterwards); files cut short, and a JPEG declaring a size far above the limits.
#include "CupsJobs.h"
#include "OrderFiles.h"
#include "PictureWriters.h"
#include "TestProfiles.h"
#include "core/engine/PrintEngine.h"
#include "core/engine/QueueView.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/pictures/PictureLoader.h"
#include "core/system/Path.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <functional>

using namespace PictureWriters;

namespace {

// The upright picture: landscape, a third of the 10 x 15 page's 1800 x 1200 pixels at 300 dpi.
constexpr int kWidth = 600;
constexpr int kHeight = 400;

QColor SampleColour(const TSamples& samples, int x, int y) {
    return QColor(Level8(samples.At(x, y, 0), samples.Bits), Level8(samples.At(x, y, 1), samples.Bits),
                  Level8(samples.At(x, y, 2), samples.Bits));
}

// A picture of the given size whose pixel (x, y) has the colour of `colourAt`, in 8 or 16 bits.
TSamples Painted(int width, int height, const std::function<QColor(int, int)>& colourAt, int bits = 8) {
    TSamples samples{width, height, 3, bits, std::vector<std::uint16_t>(size_t(width) * size_t(height) * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor colour = colourAt(x, y);
            const int levels[3] = {colour.red(), colour.green(), colour.blue()};
            for (int c = 0; c < 3; ++c)
                samples.At(x, y, c) = std::uint16_t(bits == 16 ? levels[c] * 257 : levels[c]);
        }
    return samples;
}

// The upright picture's quarters: top left, top right, bottom left, bottom right.
const QColor kQuarters[4] = {QColor(220, 30, 30), QColor(30, 190, 40), QColor(30, 40, 210),
                             QColor(230, 215, 40)};

QColor QuarterAt(int x, int y) {
    return kQuarters[(y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
}

// Where the stored pixel (x, y) stands once a picture upright width x height is turned by its EXIF
// orientation, by the definition of the tag (where the stored first row and first column go); the stored
// picture is height x width for 5 to 8.
QPoint Upright(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
    case 2: // first row at the top, first column on the right
        return {width - 1 - x, y};
    case 3: // bottom, right
        return {width - 1 - x, height - 1 - y};
    case 4: // bottom, left
        return {x, height - 1 - y};
    case 5: // first row on the left, first column at the top
        return {y, x};
    case 6: // right, top
        return {width - 1 - y, x};
    case 7: // right, bottom
        return {width - 1 - y, height - 1 - x};
    case 8: // left, bottom
        return {y, height - 1 - x};
    default:
        return {x, y};
    }
}

// The picture as a camera stores it that writes `orientation`: upright, it shows kQuarters on `scale`
// times the upright picture's size.
TSamples StoredQuarters(int orientation, int scale = 1) {
    const int width = kWidth * scale;
    const int height = kHeight * scale;
    const bool turned = orientation >= 5;
    return Painted(turned ? height : width, turned ? width : height, [=](int x, int y) {
        const QPoint at = Upright(orientation, x, y, width, height);
        return QuarterAt(at.x() / scale, at.y() / scale);
    });
}

// Patches of flat colour, 4 across and 3 down, saturated where Adobe RGB and sRGB differ most.
constexpr int kPatchColumns = 4;
constexpr int kPatchRows = 3;
const QColor kPatches[kPatchColumns * kPatchRows] = {
    {0, 200, 0},     {220, 20, 20}, {20, 20, 220},   {240, 230, 30}, {0, 180, 180}, {200, 0, 200},
    {128, 128, 128}, {60, 30, 10},  {250, 250, 250}, {30, 30, 30},   {255, 128, 0}, {90, 200, 120}};

TSamples Patches() {
    return Painted(kWidth, kHeight, [](int x, int y) {
        return kPatches[(y * kPatchRows / kHeight) * kPatchColumns + x * kPatchColumns / kWidth];
    });
}

// The centre of each patch in the picture.
QList<QPoint> PatchCentres() {
    QList<QPoint> centres;
    for (int row = 0; row < kPatchRows; ++row)
        for (int column = 0; column < kPatchColumns; ++column)
            centres << QPoint((2 * column + 1) * kWidth / (2 * kPatchColumns),
                              (2 * row + 1) * kHeight / (2 * kPatchRows));
    return centres;
}

// The sheet's pixel where the picture's pixel lands. The picture covers the landscape page (3 x), give or
// take the printable area's offset of a few dozen pixels, far less than a patch or a quarter; the page
// is turned onto the portrait sheet, page pixel (x, y) on sheet pixel (y, sheet height - 1 - x).
QColor SheetColour(const TSpooledDocument& sheet, QPoint picturePoint) {
    const int pageX = picturePoint.x() * sheet.Height() / kWidth;
    const int pageY = picturePoint.y() * sheet.Width() / kHeight;
    const TRgb rgb = PixelAt(sheet, pageY, sheet.Height() - 1 - pageX);
    return QColor(rgb.R, rgb.G, rgb.B);
}

QString Text(const QColor& colour) {
    return QStringLiteral("(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

} // namespace

class TestPictureFormats : public QObject {
    Q_OBJECT

private:
    QString order(const QString& name) const { return m_run + QLatin1Char('-') + name; }

    // A picture file with its settings file in the order, written long enough ago to count as complete.
    void addFile(const QString& orderName, const QString& name, const QByteArray& bytes,
                 int ageSeconds = 10) {
        const QString dir = Path.ToPrint + orderName;
        QVERIFY(QDir().mkpath(dir));
        QFile picture(dir + QLatin1Char('/') + name);
        QVERIFY(picture.open(QIODevice::WriteOnly) && picture.write(bytes) == bytes.size());
        picture.close();
        QFile settings(picture.fileName() + QStringLiteral(".ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[Main]\r\nFormat=%1\r\nCopies=1\r\n").arg(m_format).toUtf8());
        settings.close();
        QVERIFY(AgeFile(picture.fileName(), ageSeconds) && AgeFile(settings.fileName()) && AgeFile(dir));
    }

    // The colours of the picture file as our readers decode them (the values the print starts from).
    static QImage Decoded(const QByteArray& bytes) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        file.close();
        return DecodePicture(path).Image;
    }

    bool queueEmpty() const {
        return QDir(Path.ToPrint).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    }
    QString log() const { return m_log.join(QLatin1Char('\n')); }
    int logCount(const QString& start) const {
        return int(std::count_if(m_log.cbegin(), m_log.cend(),
                                 [&start](const QString& line) { return line.startsWith(start); }));
    }

    // Starts the spooler and waits until ToPrint is empty; fails when the spooler stopped instead.
    void printAll() {
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(queueEmpty() || !m_engine->SpoolActive, 90000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
    }

    // The page the job of that picture ("order/picture") printed, once its job ended.
    std::optional<TSpooledDocument> pageOf(const QString& job) const {
        for (const TCupsJobInfo& info : JobsNamed(m_run)) {
            if (info.Name != job)
                continue;
            QString error;
            if (!WaitForJobEnd(info.Id, &error))
                return std::nullopt;
            return ReadSpooled(info.Id, &error);
        }
        return std::nullopt;
    }

    // Each patch of the printed page against the colour expected from the patch's decoded colour.
    void expectPatches(const QString& job, const QImage& decoded,
                       const std::function<QColor(const QColor&)>& expectedOf) {
        const auto page = pageOf(job);
        QVERIFY2(page, qPrintable(job));
        int changed = 0; // patches whose expected colour is far from the file's own
        for (const QPoint& centre : PatchCentres()) {
            const QColor own = decoded.pixelColor(centre);
            const QColor expected = expectedOf(own);
            const QColor printed = SheetColour(*page, centre);
            QVERIFY2(TestProfiles::ColourDistance(printed, expected) <= 1,
                     qPrintable(job + QStringLiteral(": file ") + Text(own) + QStringLiteral(" printed ") +
                                Text(printed) + QStringLiteral(", expected ") + Text(expected)));
            if (TestProfiles::ColourDistance(own, expected) >= 10)
                ++changed;
        }
        QVERIFY2(changed >= 3, qPrintable(job + QStringLiteral(": the conversion changes nothing to see")));
    }

private Q_SLOTS:
    void init() {
        QVERIFY2(!qEnvironmentVariable("CUPS_SERVER").isEmpty(), "run through ctest: the cups fixture");
        m_dir = std::make_unique<QTemporaryDir>();
        Path.Build(m_dir->path());
        for (const QString& folder : {Path.ToPrint, Path.Data, Path.Formats})
            QVERIFY(QDir().mkpath(folder));
        // A 10 x 15 format across: on a printer without settings of its own the driver's landscape page,
        // 1800 x 1200 at 300 dpi, turned onto the 1200 x 1800 sheet.
        QCOMPARE(CreateFormatFiles(Path.Formats, m_format, 152, 102, false, 0, QString()),
                 TCreateResult::Created);
        WritePrinterActive(Path.Formats, m_format, QStringLiteral("Photo_Alpha"), true);
        m_run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
        m_log.clear();
        m_engine = std::make_unique<TPrintEngine>(PrintSystem());
        connect(m_engine.get(), &TPrintEngine::logLine, this, [this](const QString& line) { m_log << line; });
        m_engine->StartWorker(2);
    }
    void cleanup() {
        if (m_engine->SpoolActive)
            m_engine->Stop();
        m_engine.reset();
        m_dir.reset();
    }

    void picturesOfEveryKindPrint_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QColor>("colour");
        const QColor colour(40, 150, 210);
        const auto flat = [&colour](int bits) {
            return Painted(
                kWidth, kHeight, [&](int, int) { return colour; }, bits);
        };
        QTest::newRow("JPEG") << QStringLiteral("1.JPG") << JpegBytes(flat(8), {.Quality = 98}) << colour;
        QTest::newRow("PNG") << QStringLiteral("2.png") << PngBytes(flat(8), {.Kind = TPngKind::Rgb})
                             << colour;
        QTest::newRow("TIFF") << QStringLiteral("3.tif")
                              << TiffBytes(flat(8),
                                           {.Kind = TTiffKind::Rgb, .Compression = TTiffCompression::Lzw})
                              << colour;
        QTest::newRow("TIFF, 16 bits") << QStringLiteral("4.TIFF")
                                       << TiffBytes(flat(16), {.Kind = TTiffKind::Rgb,
                                                               .Compression = TTiffCompression::Deflate,
                                                               .Predictor = true})
                                       << colour;
    }

    // Each kind in an order of two pictures: both print, the page covered with the picture's colour.
    void picturesOfEveryKindPrint() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QColor, colour);
        const QString orderName = order(QStringLiteral("kinds"));
        const QString second = QStringLiteral("second-") + name;
        addFile(orderName, name, bytes);
        addFile(orderName, second, bytes);
        printAll();
        QStringList jobs;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            jobs << job.Name;
        QCOMPARE(jobs,
                 (QStringList{orderName + QLatin1Char('/') + name, orderName + QLatin1Char('/') + second}));
        const auto page = pageOf(jobs.first());
        QVERIFY(page);
        QCOMPARE(page->Width(), 1200);
        QCOMPARE(page->Height(), 1800);
        for (const QPoint& at : {QPoint(kWidth / 2, kHeight / 2), QPoint(kWidth / 5, kHeight / 5),
                                 QPoint(kWidth * 4 / 5, kHeight * 4 / 5)}) {
            const QColor printed = SheetColour(*page, at);
            QVERIFY2(TestProfiles::ColourDistance(printed, colour) <= 2, qPrintable(Text(printed)));
        }
    }

    // A picture stored as a camera held sideways or upside down stores it, each EXIF orientation once:
    // every page shows the picture's quarters at the page's corners, as it was shot. Also turned: a JPEG
    // twice the page's size (shrunk while it is decoded) and TIFF pictures with the orientation tag.
    void everyOrientationPrintsUpright() {
        const QString orderName = order(QStringLiteral("turned"));
        QStringList pictures;
        for (int orientation = 1; orientation <= 8; ++orientation) {
            pictures << QStringLiteral("%1.jpg").arg(orientation);
            addFile(orderName, pictures.last(),
                    JpegBytes(StoredQuarters(orientation), {.Quality = 98, .Orientation = orientation}));
        }
        pictures << QStringLiteral("large-6.jpg");
        addFile(orderName, pictures.last(),
                JpegBytes(StoredQuarters(6, 6), {.Quality = 90, .Orientation = 6}));
        for (const int orientation : {3, 6, 7}) {
            pictures << QStringLiteral("tiff-%1.tif").arg(orientation);
            addFile(
                orderName, pictures.last(),
                TiffBytes(StoredQuarters(orientation), {.Kind = TTiffKind::Rgb, .Orientation = orientation}));
        }
        printAll();
        const QPoint corners[4] = {{kWidth / 5, kHeight / 5},
                                   {kWidth * 4 / 5, kHeight / 5},
                                   {kWidth / 5, kHeight * 4 / 5},
                                   {kWidth * 4 / 5, kHeight * 4 / 5}};
        for (const QString& picture : std::as_const(pictures)) {
            const QString job = orderName + QLatin1Char('/') + picture;
            const auto page = pageOf(job);
            QVERIFY2(page, qPrintable(job));
            QCOMPARE(page->Width(), 1200);
            for (int corner = 0; corner < 4; ++corner) {
                const QColor printed = SheetColour(*page, corners[corner]);
                QVERIFY2(TestProfiles::ColourDistance(printed, kQuarters[corner]) <= 12,
                         qPrintable(QStringLiteral("%1, corner %2: %3 for %4")
                                        .arg(picture)
                                        .arg(corner)
                                        .arg(Text(printed), Text(kQuarters[corner]))));
            }
        }
    }

    // With the printer's colour switch off, an Adobe RGB picture prints as Little CMS converts it to
    // sRGB, and the log says so once for the order.
    void anAdobeRgbPictureIsPrintedAsSrgbWithTheSwitchOff() {
        const QString orderName = order(QStringLiteral("adobe"));
        const QByteArray adobe = TestProfiles::AdobeRgb();
        const QByteArray jpeg = JpegBytes(Patches(), {.Quality = 98, .Icc = adobe});
        const QImage decoded = Decoded(jpeg);
        QVERIFY(!decoded.isNull());
        addFile(orderName, QStringLiteral("1.jpg"), jpeg);
        addFile(orderName, QStringLiteral("2.jpg"), jpeg);
        addFile(orderName, QStringLiteral("3.png"),
                PngBytes(Patches(), {.Kind = TPngKind::Rgb, .Icc = TestProfiles::Srgb()}));
        printAll();
        const auto toSrgb = [&adobe](const QColor& own) { return TestProfiles::Converted(own, adobe, {}); };
        expectPatches(orderName + QStringLiteral("/1.jpg"), decoded, toSrgb);
        expectPatches(orderName + QStringLiteral("/2.jpg"), decoded, toSrgb);
        // An sRGB profile: the picture's own values.
        const auto page = pageOf(orderName + QStringLiteral("/3.png"));
        QVERIFY(page);
        for (const QPoint& centre : PatchCentres())
            QVERIFY(TestProfiles::ColourDistance(SheetColour(*page, centre),
                                                 SampleColour(Patches(), centre.x(), centre.y())) <= 1);

        QCOMPARE(m_log.count(QStringLiteral("Профиль снимка Adobe RGB (1998) преобразован в sRGB: ") +
                             orderName + QStringLiteral("/1.jpg")),
                 1);
        QCOMPARE(logCount(QStringLiteral("Профиль снимка ")), 1);
    }

    // A JPEG picture is converted from its own profile to sRGB while it is decoded (and turned): its page
    // is byte for byte the page of the same pixels in a TIFF file with the same profile and orientation,
    // which is decoded, turned and converted whole afterwards.
    void aJpegConvertedWhileDecodedPrintsAsOneConvertedAfterwards() {
        const QString orderName = order(QStringLiteral("while"));
        const QByteArray adobe = TestProfiles::AdobeRgb();
        const int orientations[] = {6, 3};
        for (const int orientation : orientations) {
            // Noise, so that any pixel out of place or left unconverted shows on the page.
            const bool turned = orientation >= 5;
            const QByteArray jpeg = JpegBytes(
                Noise(turned ? kHeight : kWidth, turned ? kWidth : kHeight, 3, 8, unsigned(orientation)),
                {.Quality = 95, .Icc = adobe, .Orientation = orientation});
            const QImage stored = Decoded(jpeg);
            QVERIFY(!stored.isNull());
            const TSamples same = Painted(stored.width(), stored.height(),
                                          [&stored](int x, int y) { return stored.pixelColor(x, y); });
            addFile(orderName, QStringLiteral("%1.jpg").arg(orientation), jpeg);
            addFile(orderName, QStringLiteral("%1.tif").arg(orientation),
                    TiffBytes(same, {.Kind = TTiffKind::Rgb, .Icc = adobe, .Orientation = orientation}));
        }
        printAll();
        for (const int orientation : orientations) {
            const auto jpegPage = pageOf(orderName + QStringLiteral("/%1.jpg").arg(orientation));
            const auto tiffPage = pageOf(orderName + QStringLiteral("/%1.tif").arg(orientation));
            QVERIFY(jpegPage && tiffPage);
            QCOMPARE(jpegPage->Width(), tiffPage->Width());
            QCOMPARE(jpegPage->Height(), tiffPage->Height());
            QVERIFY2(jpegPage->Pixels == tiffPage->Pixels, qPrintable(QString::number(orientation)));
        }
        QCOMPARE(logCount(QStringLiteral("Профиль снимка Adobe RGB (1998) преобразован в sRGB: ")), 1);
    }

    // With it on, the picture's own profile is the transform's input profile, in place of the record's,
    // which stays the input profile of a picture without one.
    void withTheSwitchOnThePicturesOwnProfileIsTheInputProfile() {
        const QString input = m_dir->filePath(QStringLiteral("record-input.icc"));
        const QString output = m_dir->filePath(QStringLiteral("printer.icc"));
        for (const auto& [path, bytes] :
             {std::pair{input, TestProfiles::ProPhotoRgb()}, std::pair{output, TestProfiles::PrinterRgb()}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        TPrinterParams params;
        params.ActiveICM = true;
        params.ICM.ICCEnabled = true;
        params.ICM.InputProfileEnabled = true;
        params.ICM.InputProfileFileName = input;
        params.ICM.OutputProfileEnabled = true;
        params.ICM.OutputProfileFileName = output;
        WritePrinterParams(Path.Formats, m_format, QStringLiteral("Photo_Alpha"), params);

        const QString orderName = order(QStringLiteral("own"));
        const QByteArray adobe = TestProfiles::AdobeRgb();
        const QByteArray jpeg = JpegBytes(Patches(), {.Quality = 98, .Icc = adobe});
        const QByteArray png = PngBytes(Patches(), {.Kind = TPngKind::Rgb});
        const QImage decodedJpeg = Decoded(jpeg);
        const QImage decodedPng = Decoded(png);
        addFile(orderName, QStringLiteral("1.jpg"), jpeg);
        addFile(orderName, QStringLiteral("2.png"), png);
        printAll();
        expectPatches(orderName + QStringLiteral("/1.jpg"), decodedJpeg, [&adobe](const QColor& own) {
            return TestProfiles::Converted(own, adobe, TestProfiles::PrinterRgb());
        });
        expectPatches(orderName + QStringLiteral("/2.png"), decodedPng, [](const QColor& own) {
            return TestProfiles::Converted(own, TestProfiles::ProPhotoRgb(), TestProfiles::PrinterRgb());
        });
        QCOMPARE(logCount(QStringLiteral("Профиль снимка ")), 0);
    }

    void aPictureCutShortWaitsThenFailsWithItsReason_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<QString>("reason"); // a part of the reader's words
        const TSamples samples = Gradient(kWidth, kHeight, 3);
        QByteArray bmp;
        {
            QImage image(kWidth, kHeight, QImage::Format_RGB888);
            image.fill(QColor(90, 120, 30));
            QBuffer buffer(&bmp);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "BMP");
        }
        QTest::newRow("BMP") << QStringLiteral("1.bmp") << bmp << QStringLiteral("а заголовок требует");
        QTest::newRow("JPEG") << QStringLiteral("1.jpg") << JpegBytes(samples, {.Quality = 90})
                              << QStringLiteral("не дойдя до конца снимка JPEG");
        QTest::newRow("PNG") << QStringLiteral("1.png") << PngBytes(samples, {.Kind = TPngKind::Rgb})
                             << QStringLiteral("не дойдя до конца снимка PNG");
        QTest::newRow("TIFF") << QStringLiteral("1.tiff") << TiffBytes(samples, {.Kind = TTiffKind::Rgb})
                              << QStringLiteral("обрывается на байте");
    }

    // Half a file: while the server saw it change within the wait for a writer (here three seconds) it
    // waits; left so, it is an error naming the file and where it ends, and the spooler stops with the
    // picture still in its order.
    void aPictureCutShortWaitsThenFailsWithItsReason() {
        QFETCH(QString, name);
        QFETCH(QByteArray, whole);
        QFETCH(QString, reason);
        const QString orderName = order(QStringLiteral("cut"));
        addFile(orderName, name, whole.left(whole.size() / 2), 5);
        const QString picture = Path.ToPrint + orderName + QLatin1Char('/') + name;
        const QString job = orderName + QLatin1Char('/') + name;
        TEngineSettings settings = m_engine->Settings();
        settings.StillWritingMs = 3000;
        m_engine->SetSettings(settings);
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(QStringLiteral("Файл ещё записывается, печать ждёт: ") + job),
                                 30000);
        QVERIFY(m_engine->SpoolActive);

        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->SpoolActive, 30000);
        QVERIFY(m_log.contains(QStringLiteral("Ошибка отправки в печать: ") + job));
        const QString said =
            m_log.value(m_log.indexOf(QStringLiteral("Ошибка отправки в печать: ") + job) + 1);
        QVERIFY2(said.startsWith(QStringLiteral("Причина: Не удаётся прочитать снимок «") + picture),
                 qPrintable(said));
        QVERIFY2(said.contains(reason), qPrintable(said));
        QVERIFY(JobsNamed(m_run).isEmpty());
        QVERIFY(QFileInfo::exists(picture));
    }

    // 40000 x 40000 pixels declared in a file of 2 KB: refused at its header, passed over with the
    // queue's reason, while the rest of the order prints.
    void aJpegDeclaringTooManyPixelsIsPassedOver() {
        const QString orderName = order(QStringLiteral("huge"));
        QByteArray huge = JpegBytes(Gradient(64, 64, 3), {.Quality = 80});
        SetJpegSize(huge, 40000, 40000);
        QVERIFY(huge.size() <= 4096);
        addFile(orderName, QStringLiteral("1-huge.jpg"), huge);
        addFile(orderName, QStringLiteral("2-small.png"),
                PngBytes(Painted(kWidth, kHeight, [](int, int) { return QColor(10, 20, 30); }), {}));
        QList<TOrderView> lastView;
        connect(m_engine.get(), &TPrintEngine::queueViewChanged, this,
                [&lastView](const QList<TOrderView>& view) { lastView = view; });
        m_engine->SetPrintersWatched(true); // the queue as the operator sees it
        m_engine->Start();
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFileInfo::exists(Path.ToPrint + orderName + QStringLiteral("/2-small.png")) ||
                !m_engine->SpoolActive,
            60000);
        QVERIFY2(m_engine->SpoolActive, qPrintable(log()));
        const QString passed =
            QStringLiteral("Файл не может быть напечатан: ") + orderName +
            QStringLiteral("/1-huge.jpg (снимок размером 40000 x 40000 пикселей превышает предел в "
                           "250000000 пикселей) - файл пропущен");
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains(passed), 10000);
        const auto waits = [&lastView] {
            for (const TOrderView& orderView : std::as_const(lastView))
                for (const TPictureView& picture : orderView.Pictures)
                    if (picture.Name == QStringLiteral("1-huge.jpg"))
                        return picture.Waiting;
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(waits(), QueueWaiting::Unprintable(), 10000);
        QCOMPARE(m_log.count(passed), 1);
        QStringList jobs;
        for (const TCupsJobInfo& job : JobsNamed(m_run))
            jobs << job.Name;
        QCOMPARE(jobs, QStringList{orderName + QStringLiteral("/2-small.png")});
        QVERIFY(QFileInfo::exists(Path.ToPrint + orderName + QStringLiteral("/1-huge.jpg")));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TPrintEngine> m_engine;
    QStringList m_log;
    QString m_run;
    const QString m_format = QStringLiteral("10x15");
};

QTEST_GUILESS_MAIN(TestPictureFormats)
#include "test_pictureformats.moc"
