#include "Pipeline.h"

#include "core/colour/ColourSettings.h"
#include "core/colour/ColourTransform.h"
#include "core/colour/PictureProfiles.h"
#include "core/colour/RenderingIntents.h"
#include "core/pictures/PictureLoader.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/printing/PrintSystem.h"
#include "core/printing/Printer.h"
#include "core/render/PageGeometry.h"
#include "core/render/PageRenderer.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cups/raster.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point& from) {
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - from).count();
    from = now;
    return ms;
}

// The preview controls of the main window at their usual size.
constexpr int kControlW = 300;
constexpr int kControlH = 200;

// The 10 x 15 cm sheet ("4x6" on the demo queues: 101.6 x 152.4 mm).
const char* const kMediaName = "na_index-4x6_4x6in";

// A PWG raster page written to a file, as the scheduler would receive it.
class TRasterFileSink final : public IPageSink {
public:
    TRasterFileSink(const QString& path, int dpi) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw std::runtime_error("cannot create the raster file");
        m_raster = cupsRasterOpen(m_fd, CUPS_RASTER_WRITE_PWG);
        const pwg_media_t* known = pwgMediaForPWG(kMediaName);
        pwg_media_t media{};
        if (known != nullptr)
            media = *known;
        if (m_raster == nullptr || known == nullptr ||
            !cupsRasterInitPWGHeader(&m_header, &media, "srgb_8", dpi, dpi, "one-sided", nullptr) ||
            !cupsRasterWriteHeader2(m_raster, &m_header)) {
            Close();
            throw std::runtime_error("cannot begin the raster page");
        }
    }
    ~TRasterFileSink() override { Close(); }
    TRasterFileSink(const TRasterFileSink&) = delete;
    TRasterFileSink& operator=(const TRasterFileSink&) = delete;

    int Width() const override { return int(m_header.cupsWidth); }
    int Height() const override { return int(m_header.cupsHeight); }
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        for (int i = 0; i < rows; ++i) {
            // cupsRasterWritePixels takes a non-const buffer but only reads it.
            auto* row = const_cast<unsigned char*>(rgb + i * stride);
            if (cupsRasterWritePixels(m_raster, row, m_header.cupsBytesPerLine) != m_header.cupsBytesPerLine)
                throw std::runtime_error("the raster file did not take a row");
        }
    }
    void Close() {
        if (m_raster != nullptr)
            cupsRasterClose(m_raster);
        m_raster = nullptr;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    cups_raster_t* m_raster = nullptr;
    cups_page_header2_t m_header{};
};

// Sends the same rows to several sinks of the same size.
class TTeeSink final : public IPageSink {
public:
    explicit TTeeSink(std::vector<IPageSink*> sinks) : m_sinks(std::move(sinks)) {}
    int Width() const override { return m_sinks.front()->Width(); }
    int Height() const override { return m_sinks.front()->Height(); }
    void WriteRows(const unsigned char* rgb, qsizetype stride, int rows) override {
        for (IPageSink* sink : m_sinks)
            sink->WriteRows(rgb, stride, rows);
    }

private:
    std::vector<IPageSink*> m_sinks;
};

// The pictures' profiles, kept between prints as the print step keeps them.
TPictureProfiles& Profiles() {
    static TPictureProfiles profiles;
    return profiles;
}

// The queue's printer, opened once and kept between prints as the server's printer objects keep their
// drivers: a print starts its job, it does not fetch the printer's description again.
struct TOpenQueue {
    std::shared_ptr<IPrintSystem> System;
    std::unique_ptr<IPrinterDriver> Printer;
    TPaper Paper;
};
TOpenQueue& OpenQueue(const QString& queue) {
    static QHash<QString, std::shared_ptr<TOpenQueue>> open;
    std::shared_ptr<TOpenQueue>& known = open[queue];
    if (!known) {
        auto opened = std::make_shared<TOpenQueue>();
        opened->System = CreateCupsPrintSystem();
        opened->Printer = opened->System->OpenPrinter(queue);
        if (!opened->Printer)
            throw std::runtime_error("no such queue");
        bool found = false;
        for (const TPaper& paper : opened->Printer->Papers()) {
            if (paper.Media == QLatin1String("4x6")) {
                opened->Paper = paper;
                found = true;
            }
        }
        if (!found)
            throw std::runtime_error("the queue has no 4x6 paper");
        known = opened;
    }
    return *known;
}

QImage WhiteImage(const QSize& size) {
    QImage image(size, QImage::Format_RGB888);
    image.fill(Qt::white);
    return image;
}

} // namespace

TPipelineTimes RunPipeline(const TPipelineCase& c) {
    TPipelineTimes times;
    const Clock::time_point start = Clock::now();
    Clock::time_point mark = start;

    // The job is started first, as the worker does (BeginDoc comes before the page is rendered but after
    // the picture is ready; the order does not change the work).
    std::unique_ptr<TRasterFileSink> file;
    std::unique_ptr<IPrintJob> job;
    std::vector<IPageSink*> sinks;

    TColourSettings icm;
    icm.ICCEnabled = true;
    icm.InputProfileFileName = c.InputProfile;
    icm.OutputProfileFileName = c.OutputProfile;
    icm.GammaEnabled = true;
    icm.RedGamma = icm.GreenGamma = icm.BlueGamma = c.Gamma;
    const TRenderingIntents intents; // Method 0: perceptual

    // The sheet: portrait 10 x 15 cm.
    const int sheetW = int(std::lround(101.6 / 25.4 * c.Dpi));
    const int sheetH = int(std::lround(152.4 / 25.4 * c.Dpi));

    QImage picture;
    QByteArray ownProfile;
    std::shared_ptr<const TPreparedConversion> toSrgb;
    bool converted = false;
    if (c.Colour == TColourPath::OwnProfile) {
        // Decoded no larger than the page needs, as the print step asks (the page's size is known before
        // the picture is: it is the printer's).
        // A JPEG picture is converted to sRGB while it is decoded, as the print step has it done.
        const bool across = c.Landscape.value_or(true);
        TPixelConversionChoice chooseConversion;
        if (c.ConvertWhileDecoding)
            chooseConversion = [&c, &toSrgb](const QByteArray& icc) -> TPixelConversion {
                toSrgb = icc.isEmpty() ? nullptr : Profiles().ToSrgb(icc, c.Threads);
                if (!toSrgb || !toSrgb->Ready())
                    return {};
                return [conversion = toSrgb.get()](QRgb* pixels, qsizetype count) {
                    conversion->ConvertPixels(pixels, count);
                };
            };
        TDecodedPicture decoded = DecodeUpright(
            c.Picture, {}, across ? QSize(sheetH, sheetW) : QSize(sheetW, sheetH), chooseConversion);
        picture = std::move(decoded.Image);
        ownProfile = std::move(decoded.IccProfile);
        converted = decoded.Converted;
    } else {
        picture = LoadPicture(c.Picture);
    }
    times.LoadMs = MsSince(mark);
    times.PictureWidth = picture.width();
    times.PictureHeight = picture.height();

    // A picture of another colour space is printed as sRGB (the printer's colour switch off).
    if (c.Colour == TColourPath::OwnProfile && !ownProfile.isEmpty() && !converted) {
        if (const auto conversion = Profiles().ToSrgb(ownProfile, c.Threads))
            conversion->Apply(picture);
    }
    times.ColourMs = MsSince(mark);

    // A wider than tall picture goes onto a landscape page unless the case says how.
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = c.Dpi;
    caps.Landscape = c.Landscape.value_or(picture.width() > picture.height());
    caps.PhysicalWidth = caps.HorzRes = caps.Landscape ? sheetH : sheetW;
    caps.PhysicalHeight = caps.VertRes = caps.Landscape ? sheetW : sheetH;
    const TPageGeometry geometry = ComputePageGeometry(picture.width(), picture.height(), caps.PhysicalWidth,
                                                       caps.PhysicalHeight, c.Dpi, c.Dpi, 0, 0, 0, 0);

    QImage left = WhiteImage(LeftPreviewSize(picture.width(), picture.height(), kControlW, kControlH));
    DrawPreview(left, picture, left.rect());
    times.LeftPreviewMs = MsSince(mark);

    // As the print step does: the gamma along with the transform, on its own only when that was not made.
    if (c.Colour == TColourPath::Record) {
        const bool gammaDone = ICMTransformAndGamma(picture, icm, intents, c.Threads, icm.RedGamma,
                                                    icm.GreenGamma, icm.BlueGamma);
        times.ColourMs += MsSince(mark);
        if (!gammaDone)
            ApplyGamma(picture, icm.RedGamma, icm.GreenGamma, icm.BlueGamma);
    }
    times.GammaMs = MsSince(mark);

    const TRightPreview right = RightPreview(geometry, kControlW, kControlH);
    QImage rightImage = WhiteImage(right.Bitmap);
    DrawPreview(rightImage, picture, right.Draw);
    times.RightPreviewMs = MsSince(mark);

    if (!c.RasterFile.isEmpty()) {
        file = std::make_unique<TRasterFileSink>(c.RasterFile, c.Dpi);
        sinks.push_back(file.get());
    }
    if (!c.Queue.isEmpty()) {
        TOpenQueue& queue = OpenQueue(c.Queue);
        TJobTicket ticket;
        ticket.Title = QStringLiteral("bench");
        ticket.XDpi = ticket.YDpi = c.Dpi;
        ticket.Paper = queue.Paper;
        job = queue.Printer->StartJob(ticket);
        sinks.push_back(&job->Page());
    }
    if (sinks.empty())
        throw std::runtime_error("nowhere to print");
    for (IPageSink* sink : sinks) {
        if (sink->Width() != sheetW || sink->Height() != sheetH)
            throw std::runtime_error("the sheet is not 10 x 15 cm at the resolution asked for");
    }
    TTeeSink tee(sinks);
    RenderPage(picture, geometry.Rect(), caps, tee);
    if (file)
        file->Close();
    if (job)
        job->Finish();
    times.RenderMs = MsSince(mark);
    times.TotalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    times.SheetWidth = sheetW;
    times.SheetHeight = sheetH;
    return times;
}
