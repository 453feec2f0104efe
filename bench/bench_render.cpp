// Loading photos and rendering them onto sheets, as the print worker does, with the sheet's rows thrown
// away. Run: bench_render [--benchmark_filter=...]

#include "Pipeline.h"
#include "TestPictures.h"
#include "core/pictures/PictureLoader.h"
#include "core/render/PageGeometry.h"
#include "core/render/PageRenderer.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

// A sheet that only looks at the rows it is sent.
class TNullSink : public IPageSink {
public:
    TNullSink(int width, int height) : m_width(width), m_height(height) {}
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void WriteRows(const unsigned char* rgb, qsizetype, int) override { benchmark::DoNotOptimize(*rgb); }

private:
    int m_width, m_height;
};

// A 24-bit photo-like BMP, written once per size.
QString PictureFile(int width, int height) {
    static QTemporaryDir dir;
    static std::map<std::pair<int, int>, QString> files;
    auto& path = files[{width, height}];
    if (path.isEmpty()) {
        const QString file = dir.filePath(QStringLiteral("%1x%2.bmp").arg(width).arg(height));
        if (WriteTestPicture(file, width, height))
            path = file;
    }
    return path;
}

void LoadBmp(benchmark::State& state) {
    const QString path = PictureFile(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        QImage image = LoadPicture(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(LoadBmp)->Args({6000, 4000})->Args({1800, 1200})->Unit(benchmark::kMillisecond)->UseRealTime();

// Picture width and height, sheet width and height, landscape page or not.
void Render(benchmark::State& state) {
    const QImage picture = LoadPicture(PictureFile(int(state.range(0)), int(state.range(1))));
    const int sheetW = int(state.range(2)), sheetH = int(state.range(3));
    const bool landscape = state.range(4) != 0;
    TDeviceCaps caps;
    caps.LogPixelsX = caps.LogPixelsY = 300;
    caps.PhysicalWidth = caps.HorzRes = landscape ? sheetH : sheetW;
    caps.PhysicalHeight = caps.VertRes = landscape ? sheetW : sheetH;
    caps.Landscape = landscape;
    const TPageGeometry g = ComputePageGeometry(picture.width(), picture.height(), caps.PhysicalWidth,
                                                caps.PhysicalHeight, 300, 300, 0, 0, 0, 0);
    TNullSink sink(sheetW, sheetH);
    for (auto _ : state)
        RenderPage(picture, g.Rect(), caps, sink);
}
BENCHMARK(Render)
    ->ArgNames({"picW", "picH", "sheetW", "sheetH", "landscape"})
    ->Args({6000, 4000, 2400, 3600, 0})
    ->Args({6000, 4000, 2400, 3600, 1})
    ->Args({1800, 1200, 1200, 1800, 0})
    ->Args({1800, 1200, 1200, 1800, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The small previews: the whole picture into a control-sized canvas, as the worker draws them.
void Preview(benchmark::State& state) {
    const QImage picture = LoadPicture(PictureFile(int(state.range(0)), int(state.range(1))));
    const QSize size =
        LeftPreviewSize(picture.width(), picture.height(), int(state.range(2)), int(state.range(3)));
    QImage canvas(int(state.range(2)), int(state.range(3)), QImage::Format_RGB32);
    for (auto _ : state) {
        DrawPreview(canvas, picture, QRect(QPoint(0, 0), size));
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(Preview)
    ->ArgNames({"picW", "picH", "w", "h"})
    ->Args({6000, 4000, 300, 200})
    ->Args({1800, 1200, 300, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
