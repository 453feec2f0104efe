// One pass of the engine over ToPrint while many pictures wait: the orders listed, each picture looked
// at (its settings file, whether it is still being written, whether its printer can take it). A pass
// must cost little and grow no faster than the pictures: passes run every second.
//
//   bench_queue [benchmark options]
//   bench_queue --make-queue FOLDER PICTURES ORDERS KIND [PRINTER]
//       makes a working folder with the format "10x15" printed by PRINTER (default "Ghost", which is not
//       installed) and the pictures (KIND: bare = without settings files, waiting = with settings files)
#include "core/engine/PrintEngine.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
enum class TKind { Bare, Waiting };

void Age(const QString& path) {
    const timespec old[2] = {{QDateTime::currentSecsSinceEpoch() - 60, 0},
                             {QDateTime::currentSecsSinceEpoch() - 60, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);
}

// A small real picture (60 x 40), so that pictures that go out print.
const QByteArray& SmallPicture() {
    static const QByteArray bytes = [] {
        QImage image(60, 40, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return buffer.data();
    }();
    return bytes;
}

void Write(const QString& path, const QByteArray& data) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    file.close();
    Age(path);
}

// In the working folder of Path: the format "10x15" with its printer ticked ("Ghost": not installed),
// and `pictures` pictures in `orders` orders, written long ago.
void MakeQueue(int pictures, int orders, TKind kind, const QString& printer = QStringLiteral("Ghost")) {
    QDir().mkpath(Path.ToPrint);
    QDir().mkpath(Path.Formats);
    CreateFormatFiles(Path.Formats, QStringLiteral("10x15"), 152, 102, false, 0, QString());
    WritePrinterActive(Path.Formats, QStringLiteral("10x15"), printer, true);
    const int perOrder = pictures / orders;
    if (perOrder == 0)
        return;
    for (int o = 0; o < orders; ++o) {
        const QString dir = Path.ToPrint + QStringLiteral("order%1").arg(o, 4, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int i = 0; i < perOrder; ++i) {
            const QString picture = dir + QStringLiteral("/%1.bmp").arg(i, 6, 10, QLatin1Char('0'));
            Write(picture, SmallPicture());
            if (kind == TKind::Waiting)
                Write(picture + QStringLiteral(".ini"), "[Main]\r\nFormat=10x15\r\nCopies=1\r\n");
        }
        Age(dir);
    }
}

// One whole pass of the worker (the printers looked at, the queue read, the next picture chosen, the
// queue as the operator sees it made) once the first pass has told what it had to tell.
void BM_Pass(benchmark::State& state) {
    QTemporaryDir root;
    Path.Build(root.path());
    MakeQueue(int(state.range(0)), int(state.range(1)), TKind(state.range(2)));
    TPrintEngine engine(nullptr);
    engine.SetPrintersWatched(true);
    engine.Start();
    // The first pass sees every folder and picture; a second later they are quiet and their listings
    // hold, and once the pictures have been told the queue settles.
    engine.RunPass();
    QThread::msleep(std::max(TOrderQueue::kRelistMs, TStabilityTracker::kQuietMs) + 100);
    engine.RunPass();
    engine.RunPass();
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.RunPass());
    state.SetLabel(state.range(2) == int(TKind::Waiting) ? "waiting for a printer" : "without settings files");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Pass)
    ->ArgNames({"pictures", "orders", "waiting"})
    ->ArgsProduct({{1000, 10000, 50000}, {1, 1000}, {int(TKind::Bare), int(TKind::Waiting)}})
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "--make-queue") == 0) {
        Path.Build(QFile::decodeName(argv[2]));
        MakeQueue(std::atoi(argv[3]), std::atoi(argv[4]),
                  std::strcmp(argv[5], "waiting") == 0 ? TKind::Waiting : TKind::Bare,
                  argc == 7 ? QString::fromLocal8Bit(argv[6]) : QStringLiteral("Ghost"));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
