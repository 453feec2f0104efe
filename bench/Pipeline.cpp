#include "Pipeline.h"

#include "core/colour/ColourSettings.h"
#include "core/colour/ColourTransform.h"
#include "core/colour/RenderingIntents.h"
#include "core/pictures/PictureLoader.h"
#include "core/printing/CupsPrintSystem.h"
#include "core/printing/PrintSystem.h"
#include "core/printing/Printer.h"
#include "core/render/PageGeometry.h"
#include "core/render/PageRenderer.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cups/raster.h>
#include <fcntl.h>
#include <memory>
#include <random>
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
    std::shared_ptr<IPrintSystem> cups;
    std::unique_ptr<IPrinterDriver> printer;
    std::unique_ptr<IPrintJob> job;
    std::vector<IPageSink*> sinks;

    TColourSettings icm;
    icm.ICCEnabled = true;
    icm.InputProfileFileName = c.InputProfile;
    icm.OutputProfileFileName = c.OutputProfile;
    icm.GammaEnabled = true;
    icm.RedGamma = icm.GreenGamma = icm.BlueGamma = c.Gamma;
    const TRenderingIntents intents; // Method 0: perceptual

    QImage picture = LoadPicture(c.Picture);
    times.LoadMs = MsSince(mark);

    // The sheet: portrait 10 x 15 cm; a wider than tall picture goes onto a landscape page.
    const int sheetW = int(std::lround(101.6 / 25.4 * c.Dpi));
    const int sheetH = int(std::lround(152.4 / 25.4 * c.Dpi));
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = c.Dpi;
    caps.Landscape = picture.width() > picture.height();
    caps.PhysicalWidth = caps.HorzRes = caps.Landscape ? sheetH : sheetW;
    caps.PhysicalHeight = caps.VertRes = caps.Landscape ? sheetW : sheetH;
    const TPageGeometry geometry = ComputePageGeometry(picture.width(), picture.height(), caps.PhysicalWidth,
                                                       caps.PhysicalHeight, c.Dpi, c.Dpi, 0, 0, 0, 0);

    QImage left = WhiteImage(LeftPreviewSize(picture.width(), picture.height(), kControlW, kControlH));
    DrawPreview(left, picture, left.rect());
    times.LeftPreviewMs = MsSince(mark);

    // As the worker does: the gamma along with the transform, on its own only when that was not made.
    const bool gammaDone =
        ICMTransformAndGamma(picture, icm, intents, c.Threads, icm.RedGamma, icm.GreenGamma, icm.BlueGamma);
    times.ColourMs = MsSince(mark);
    if (!gammaDone)
        ApplyGamma(picture, icm.RedGamma, icm.GreenGamma, icm.BlueGamma);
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
        cups = CreateCupsPrintSystem();
        printer = cups->OpenPrinter(c.Queue);
        if (!printer)
            throw std::runtime_error("no such queue");
        TJobTicket ticket;
        ticket.Title = QStringLiteral("bench");
        ticket.XDpi = ticket.YDpi = c.Dpi;
        bool found = false;
        for (const TPaper& paper : printer->Papers()) {
            if (paper.Media == QLatin1String("4x6")) {
                ticket.Paper = paper;
                found = true;
            }
        }
        if (!found)
            throw std::runtime_error("the queue has no 4x6 paper");
        job = printer->StartJob(ticket);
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

bool WriteTestPicture(const QString& path, int width, int height) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    unsigned char header[54] = {};
    auto put32 = [&header](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, std::uint32_t(54 + std::int64_t(rowBytes) * height));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(width));
    put32(22, std::uint32_t(height));
    header[26] = 1;
    header[28] = 24;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(reinterpret_cast<const char*>(header), sizeof header);

    // A sky-like vertical gradient, a few soft coloured discs, a fine diagonal texture and sensor-like
    // noise: smooth areas and detail, as in a photo.
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> noise(-6, 6);
    struct Disc {
        double X, Y, R, Cr, Cg, Cb;
    };
    const Disc discs[] = {{0.3, 0.6, 0.25, 220, 120, 60},
                          {0.7, 0.35, 0.18, 60, 150, 70},
                          {0.55, 0.75, 0.12, 240, 220, 200},
                          {0.15, 0.2, 0.1, 30, 60, 160}};
    std::vector<unsigned char> row(size_t(rowBytes), 0);
    for (int fy = 0; fy < height; ++fy) {
        const int y = height - 1 - fy; // bottom-up
        const double v = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            double r = 90 + 120 * v, g = 130 + 90 * v, b = 200 - 60 * v;
            for (const Disc& d : discs) {
                const double dx = (u - d.X) * width / height, dy = v - d.Y;
                const double t = std::clamp(1.0 - std::sqrt(dx * dx + dy * dy) / d.R, 0.0, 1.0);
                const double a = t * t * (3 - 2 * t);
                r += (d.Cr - r) * a;
                g += (d.Cg - g) * a;
                b += (d.Cb - b) * a;
            }
            const double texture = 12 * std::sin((x + 2 * y) * 0.21) * std::sin(y * 0.05 + u * 7);
            const int n = noise(random);
            row[size_t(3 * x)] = static_cast<unsigned char>(std::clamp(int(b + texture) + n, 0, 255));
            row[size_t(3 * x + 1)] = static_cast<unsigned char>(std::clamp(int(g + texture) + n, 0, 255));
            row[size_t(3 * x + 2)] = static_cast<unsigned char>(std::clamp(int(r + texture) + n, 0, 255));
        }
        if (out.write(reinterpret_cast<const char*>(row.data()), rowBytes) != rowBytes)
            return false;
    }
    return true;
}
