// One pass of the engine over ToPrint while a large order waits: the order listed, each picture looked
// at (its settings file, whether it is still being written). The pass must grow linearly with the
// pictures, not with their square.
#include "core/engine/PrintEngine.h"
#include "core/engine/PrintWorker.h"
#include "core/system/Path.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
// An order of n pictures without settings files, written long ago (the engine passes over each).
void MakeOrder(const QString& toPrint, int pictures) {
    const QString dir = toPrint + QStringLiteral("big");
    QDir().mkpath(dir);
    const timespec old[2] = {{QDateTime::currentSecsSinceEpoch() - 60, 0},
                             {QDateTime::currentSecsSinceEpoch() - 60, 0}};
    for (int i = 0; i < pictures; ++i) {
        const QByteArray name =
            QFile::encodeName(dir + QStringLiteral("/%1.bmp").arg(i, 6, 10, QLatin1Char('0')));
        QFile file(QString::fromLocal8Bit(name));
        file.open(QIODevice::WriteOnly);
        file.write("BM");
        file.close();
        ::utimensat(AT_FDCWD, name.constData(), old, 0);
    }
    ::utimensat(AT_FDCWD, QFile::encodeName(dir).constData(), old, 0);
}

void BM_PassOverWaitingOrder(benchmark::State& state) {
    QTemporaryDir root;
    Path.Build(root.path());
    QDir().mkpath(Path.ToPrint);
    QDir().mkpath(Path.Formats);
    MakeOrder(Path.ToPrint, int(state.range(0)));
    TPrintEngine engine(nullptr);
    engine.Start();
    for (auto _ : state) {
        engine.Queue().FindOrder();
        const std::optional<TPictureInHand> picture = engine.Queue().ChooseNextPicture();
        benchmark::DoNotOptimize(picture);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PassOverWaitingOrder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
