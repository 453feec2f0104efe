// The whole print of one picture as the print step does it, step by step: a 24-bit BMP decoded,
// previews, AdobeRGB to sRGB on two threads, gamma 1.2, the page rendered and streamed as PWG raster to
// a file (and to a queue of the scheduler of CUPS_SERVER when that is set); and a camera's pictures (a
// 24 MP JPEG of quality 92 with an Adobe RGB profile and EXIF orientation 6, a 24 MP 16-bit TIFF with the
// same profile) decoded no larger than the 10 x 15 page at 300 dpi needs, turned upright and converted
// from their profile to sRGB. Each step's time is a counter; peak_rss_MB is the peak resident memory of
// one print of the case in a fresh process.
//
//   bench_pipeline [benchmark options]                  the benchmarks (pictures in $QARN_BENCH_DIR or a
//                                                        temporary folder)
//   bench_pipeline --make-picture FILE WIDTH HEIGHT      writes a test picture (BMP)
//   bench_pipeline --make-jpeg FILE WIDTH HEIGHT QUALITY PROFILE ORIENTATION
//                                                        writes a camera's JPEG (upright WIDTH x HEIGHT)
//   bench_pipeline --make-tiff16 FILE WIDTH HEIGHT PROFILE
//                                                        writes a 16-bit TIFF
//   bench_pipeline --print-once PICTURE DPI RASTER [QUEUE]
//                                                        one print of a BMP, its step times on stdout
//   bench_pipeline --print-photo PICTURE DPI RASTER across|along [after]
//                                                        one print of a camera's picture with its own
//                                                        profile; its step times, the decoded picture's
//                                                        bytes and the resident memory before and at peak
//                                                        ("after": a JPEG converted to sRGB once it is
//                                                        decoded, not while it is)

#include "Pipeline.h"
#include "TestPictures.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

QString BenchDir() {
    static QTemporaryDir temporary;
    const QByteArray dir = qgetenv("QARN_BENCH_DIR");
    return dir.isEmpty() ? temporary.path() : QString::fromLocal8Bit(dir);
}

QString PictureFile(int width, int height) {
    const QString path = BenchDir() + QStringLiteral("/photo_%1x%2.bmp").arg(width).arg(height);
    if (!QFileInfo::exists(path) && !WriteTestPicture(path, width, height))
        return {};
    return path;
}

// The camera's pictures: 24 MP, the Adobe RGB profile embedded.
const QString kAdobeProfile = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");

QString CameraJpeg() {
    const QString path = BenchDir() + QStringLiteral("/camera_6000x4000_q92_o6.jpg");
    if (!QFileInfo::exists(path) && !WriteTestJpeg(path, 4000, 6000, 92, kAdobeProfile, 6))
        return {};
    return path;
}

QString CameraTiff16() {
    const QString path = BenchDir() + QStringLiteral("/camera_6000x4000_16bit.tif");
    if (!QFileInfo::exists(path) && !WriteTestTiff16(path, 6000, 4000, kAdobeProfile))
        return {};
    return path;
}

QString QueueFor(int dpi) {
    return dpi >= 600 ? QStringLiteral("Photo_Beta") : QStringLiteral("Photo_Alpha");
}

// Runs "--print-once" in a fresh process and answers its peak resident set in MiB (-1 on failure).
double PeakRssOfOnePrint(const QString& picture, int dpi, const QString& raster, const QString& queue) {
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        return -1;
    self.resize(size_t(n));
    const std::string pic = QFile::encodeName(picture).toStdString();
    const std::string dpiText = std::to_string(dpi);
    const std::string out = QFile::encodeName(raster).toStdString();
    const std::string q = queue.toStdString();
    std::string mode = "--print-once";
    std::vector<char*> argv{self.data(), mode.data(), const_cast<char*>(pic.c_str()),
                            const_cast<char*>(dpiText.c_str()), const_cast<char*>(out.c_str())};
    if (!q.empty())
        argv.push_back(const_cast<char*>(q.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0; // KiB
}

// Picture width and height, dpi, and whether the page also goes to the scheduler.
void Pipeline(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), dpi = int(state.range(2));
    const bool toCups = state.range(3) != 0;
    TPipelineCase c;
    c.Picture = PictureFile(width, height);
    c.Dpi = dpi;
    // The page goes either to a file or to the scheduler, so that the two compare.
    if (toCups)
        c.Queue = QueueFor(dpi);
    else
        c.RasterFile = BenchDir() + QStringLiteral("/page_%1x%2_%3.pwg").arg(width).arg(height).arg(dpi);
    if (c.Picture.isEmpty()) {
        state.SkipWithError("cannot write the test picture");
        return;
    }
    const double peak = PeakRssOfOnePrint(c.Picture, dpi, c.RasterFile, c.Queue);

    TPipelineTimes sum;
    try {
        for (auto _ : state) {
            const TPipelineTimes t = RunPipeline(c);
            sum.LoadMs += t.LoadMs;
            sum.LeftPreviewMs += t.LeftPreviewMs;
            sum.ColourMs += t.ColourMs;
            sum.GammaMs += t.GammaMs;
            sum.RightPreviewMs += t.RightPreviewMs;
            sum.RenderMs += t.RenderMs;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = sum.LoadMs / n;
    state.counters["preview1_ms"] = sum.LeftPreviewMs / n;
    state.counters["icc_ms"] = sum.ColourMs / n;
    state.counters["gamma_ms"] = sum.GammaMs / n;
    state.counters["preview2_ms"] = sum.RightPreviewMs / n;
    state.counters["render_ms"] = sum.RenderMs / n;
    state.counters["peak_rss_MB"] = peak;
}

// A camera's picture (the JPEG, or the 16-bit TIFF) on the 10 x 15 sheet at 300 dpi, to a PWG file.
void Photo(benchmark::State& state, bool tiff) {
    TPipelineCase c;
    c.Picture = tiff ? CameraTiff16() : CameraJpeg();
    c.Dpi = 300;
    c.Colour = TColourPath::OwnProfile;
    c.Landscape = tiff; // the JPEG stands upright once turned
    c.RasterFile =
        BenchDir() + (tiff ? QStringLiteral("/page_tiff16.pwg") : QStringLiteral("/page_jpeg.pwg"));
    if (c.Picture.isEmpty()) {
        state.SkipWithError("cannot write the test picture");
        return;
    }
    TPipelineTimes sum;
    TPipelineTimes last;
    try {
        for (auto _ : state) {
            last = RunPipeline(c);
            sum.LoadMs += last.LoadMs;
            sum.ColourMs += last.ColourMs;
            sum.LeftPreviewMs += last.LeftPreviewMs;
            sum.RightPreviewMs += last.RightPreviewMs;
            sum.RenderMs += last.RenderMs;
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = sum.LoadMs / n;
    state.counters["icc_ms"] = sum.ColourMs / n;
    state.counters["preview1_ms"] = sum.LeftPreviewMs / n;
    state.counters["preview2_ms"] = sum.RightPreviewMs / n;
    state.counters["render_ms"] = sum.RenderMs / n;
    state.counters["decoded_w"] = last.PictureWidth;
    state.counters["decoded_h"] = last.PictureHeight;
}

void Register() {
    const bool cups = !qEnvironmentVariableIsEmpty("CUPS_SERVER");
    for (int toCups = 0; toCups <= (cups ? 1 : 0); ++toCups) {
        const std::string suffix = toCups ? "/cups" : "/file";
        benchmark::RegisterBenchmark(("Pipeline/2MP_300dpi" + suffix).c_str(), Pipeline)
            ->Args({1800, 1200, 300, toCups})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("Pipeline/24MP_600dpi" + suffix).c_str(), Pipeline)
            ->Args({6000, 4000, 600, toCups})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    }
    for (const bool tiff : {false, true})
        benchmark::RegisterBenchmark(tiff ? "Photo/24MP_TIFF16_AdobeRGB_300dpi/file"
                                          : "Photo/24MP_JPEG_q92_AdobeRGB_o6_300dpi/file",
                                     [tiff](benchmark::State& state) { Photo(state, tiff); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
}

int PrintOnce(int argc, char** argv) {
    if (argc < 5)
        return 2;
    TPipelineCase c;
    c.Picture = QFile::decodeName(argv[2]);
    c.Dpi = std::atoi(argv[3]);
    c.RasterFile = QFile::decodeName(argv[4]);
    if (argc > 5)
        c.Queue = QString::fromLocal8Bit(argv[5]);
    try {
        const TPipelineTimes t = RunPipeline(c);
        std::printf("load_ms=%.2f preview1_ms=%.2f icc_ms=%.2f gamma_ms=%.2f preview2_ms=%.2f render_ms=%.2f "
                    "total_ms=%.2f sheet=%dx%d\n",
                    t.LoadMs, t.LeftPreviewMs, t.ColourMs, t.GammaMs, t.RightPreviewMs, t.RenderMs, t.TotalMs,
                    t.SheetWidth, t.SheetHeight);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "print failed: %s\n", e.what());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_kib=%ld\n", usage.ru_maxrss);
    return 0;
}

// A value of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long StatusKib(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

int PrintPhoto(int argc, char** argv) {
    if (argc != 6 && !(argc == 7 && std::strcmp(argv[6], "after") == 0))
        return 2;
    TPipelineCase c;
    c.Picture = QFile::decodeName(argv[2]);
    c.Dpi = std::atoi(argv[3]);
    c.RasterFile = QFile::decodeName(argv[4]);
    c.Colour = TColourPath::OwnProfile;
    c.Landscape = std::strcmp(argv[5], "across") == 0;
    c.ConvertWhileDecoding = argc == 6;
    const long base = StatusKib("VmRSS");
    try {
        const TPipelineTimes t = RunPipeline(c);
        std::printf("load_ms=%.2f icc_ms=%.2f preview1_ms=%.2f preview2_ms=%.2f render_ms=%.2f total_ms=%.2f "
                    "decoded=%dx%d decoded_bytes=%lld\n",
                    t.LoadMs, t.ColourMs, t.LeftPreviewMs, t.RightPreviewMs, t.RenderMs, t.TotalMs,
                    t.PictureWidth, t.PictureHeight, 4LL * t.PictureWidth * t.PictureHeight);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "print failed: %s\n", e.what());
        return 1;
    }
    std::printf("base_rss_kib=%ld peak_rss_kib=%ld\n", base, StatusKib("VmHWM"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--make-picture") == 0) {
        if (argc != 5)
            return 2;
        return WriteTestPicture(QFile::decodeName(argv[2]), std::atoi(argv[3]), std::atoi(argv[4])) ? 0 : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--print-once") == 0)
        return PrintOnce(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--print-photo") == 0)
        return PrintPhoto(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--make-jpeg") == 0) {
        if (argc != 8)
            return 2;
        return WriteTestJpeg(QFile::decodeName(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                             std::atoi(argv[5]), QFile::decodeName(argv[6]), std::atoi(argv[7]))
                   ? 0
                   : 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--make-tiff16") == 0) {
        if (argc != 6)
            return 2;
        return WriteTestTiff16(QFile::decodeName(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                               QFile::decodeName(argv[5]))
                   ? 0
                   : 1;
    }
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
