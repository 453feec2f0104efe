// Drives the real server window (offscreen) against the scheduler of CUPS_SERVER to time two things:
// the latency from the last write of a picture into ToPrint to its job in the scheduler, and the
// throughput of an order of many pictures over two queues. Run in an empty working folder:
//
//   serve_drive PICTURE LATENCY_RUNS COUNT
//
// PICTURE is a BMP copied into ToPrint; the format (10 x 15 cm on Photo_Alpha and Photo_Beta, made with
// the wizard) prints with AdobeRGB to sRGB and gamma 1.2. Prints "latency_ms=..." lines and one
// "throughput ..." line. Every wait is bounded.

#include "core/files/IniFile.h"
#include "core/formats/FormatStore.h"
#include "core/system/Path.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cups/cups.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Runs the event loop until the condition holds or the time is up; answers the condition. The loop
// keeps serving the window between the checks, as the server's own event loop would (the worker's
// calls into the main thread must not wait for a sleeping driver).
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 2) {
    if (condition())
        return true;
    QElapsedTimer timer;
    timer.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    loop.exec();
    return condition();
}

// True when the scheduler has a job of that title.
bool JobExists(const QByteArray& title) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = jobs[i].title != nullptr && title == jobs[i].title;
    cupsFreeJobs(count, jobs);
    return found;
}

void Age(const QString& path, int seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// A picture and its settings in ToPrint/order; the settings are written last.
bool AddPicture(const QString& source, const QString& order, const QString& name, const QString& format) {
    const QString dir = Path.ToPrint + order;
    QDir().mkpath(dir);
    const QString target = dir + QLatin1Char('/') + name;
    if (!QFile::copy(source, target))
        return false;
    QFile ini(target + QStringLiteral(".ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return false;
    ini.write(QStringLiteral("[Main]\r\nFormat=%1\r\nCopies=1\r\n").arg(format).toUtf8());
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4 || qEnvironmentVariableIsEmpty("CUPS_SERVER")) {
        std::fprintf(stderr, "usage: CUPS_SERVER=... serve_drive PICTURE LATENCY_RUNS COUNT\n");
        return 2;
    }
    const QString picture = QFile::decodeName(argv[1]);
    const int runs = std::clamp(std::atoi(argv[2]), 1, 50);
    const int count = std::clamp(std::atoi(argv[3]), 1, 1000);
    MessageBoxSeam::SetUnattended(true);
    QFile settings(QStringLiteral("QarnServer.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return 1;
    settings.write("[Main]\r\nAutoStart=0\r\n");
    settings.close();

    auto window = std::make_unique<TMainWindow>();
    window->show();
    if (!WaitUntil([&] { return window->WorkerRunning(); }, 10000)) {
        std::fprintf(stderr, "the worker did not start\n");
        return 1;
    }

    // The format, with the wizard, for both queues.
    const QString format = QStringLiteral("10x15"); // 101,6 x 152,4 mm, as the wizard names it
    window->Button6->click();
    for (int i = 0; i < window->clbPrinters->count(); ++i) {
        QListWidgetItem* item = window->clbPrinters->item(i);
        if (item->text() == QLatin1String("Photo_Alpha") || item->text() == QLatin1String("Photo_Beta"))
            item->setCheckState(Qt::Checked);
    }
    window->Button7->click();
    int line = -1;
    for (int g = 0; g < window->WizardSizeLines.size() && g < window->clbPagesSize->count(); ++g)
        if (window->WizardSizeLines.at(g).FormatName() == format)
            line = g;
    if (line < 0) {
        std::fprintf(stderr, "the wizard offers no %s\n", qPrintable(format));
        return 1;
    }
    window->clbPagesSize->item(line)->setCheckState(Qt::Checked);
    window->Button10->click();
    window->Button11->click();
    TIniFile printers(PrintersIniFile(Path.Formats, format));
    for (const QString& printer : {QStringLiteral("Photo_Alpha"), QStringLiteral("Photo_Beta")}) {
        printers.WriteString(printer, QStringLiteral("ActiveICM"), QStringLiteral("1"));
        printers.WriteString(printer, QStringLiteral("EnabledICC"), QStringLiteral("1"));
        printers.WriteString(printer, QStringLiteral("InputProfileFileName"),
                             QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
        printers.WriteString(printer, QStringLiteral("EnabledGamma"), QStringLiteral("1"));
        printers.WriteString(printer, QStringLiteral("RedGamma"), QStringLiteral("1.2"));
        printers.WriteString(printer, QStringLiteral("GreenGamma"), QStringLiteral("1.2"));
        printers.WriteString(printer, QStringLiteral("BlueGamma"), QStringLiteral("1.2"));
    }
    if (!window->Engine->SpoolActive)
        window->btSpoolStartStopClick();
    const QString run = QString::number(QCoreApplication::applicationPid());

    // Latency: a fresh picture, timed from the close of its last file to its job, and to the picture
    // leaving ToPrint (the job complete on the scheduler's side).
    std::vector<double> toJob, toSent;
    for (int r = 0; r < runs; ++r) {
        const QString order = QStringLiteral("lat%1-%2").arg(run).arg(r);
        const QString name = QStringLiteral("p.bmp");
        // Between runs the worker is idle at a random phase of its pause, as in real use.
        WaitUntil([] { return false; }, 300 + 137 * r % 700);
        if (!AddPicture(picture, order, name, format))
            return 1;
        QElapsedTimer timer;
        timer.start();
        const QByteArray title = (order + QLatin1Char('/') + name).toUtf8();
        // The scheduler is asked on a thread of its own, so the window's thread is never held up by it.
        std::atomic<qint64> seenAt{-1};
        std::atomic<bool> giveUp{false};
        std::thread watcher([&] {
            while (!giveUp && seenAt < 0) {
                if (JobExists(title))
                    seenAt = timer.nsecsElapsed();
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const bool seen = WaitUntil([&] { return seenAt >= 0; }, 15000);
        giveUp = true;
        watcher.join();
        if (!seen) {
            std::fprintf(stderr, "no job for %s\n", title.constData());
            return 1;
        }
        toJob.push_back(double(seenAt) / 1e6);
        if (!WaitUntil([&] { return !QFile::exists(Path.ToPrint + order + QLatin1Char('/') + name); },
                       15000)) {
            std::fprintf(stderr, "%s was not finished\n", title.constData());
            return 1;
        }
        toSent.push_back(double(timer.nsecsElapsed()) / 1e6);
        std::printf("latency_ms run=%d job=%.1f sent=%.1f\n", r, toJob.back(), toSent.back());
    }
    std::printf("latency_median_ms job=%.1f sent=%.1f\n", Median(toJob), Median(toSent));

    // Throughput: the spool stopped, an order of `count` pictures written and aged past the quiet time,
    // then the spool started and timed until the order is gone.
    window->btSpoolStartStopClick();
    if (!WaitUntil([&] { return !window->Engine->SpoolActive; }, 10000))
        return 1;
    const QString order = QStringLiteral("many%1").arg(run);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1.bmp").arg(i, 4, 10, QLatin1Char('0'));
        if (!AddPicture(picture, order, name, format))
            return 1;
        Age(Path.ToPrint + order + QLatin1Char('/') + name, 10);
        Age(Path.ToPrint + order + QLatin1Char('/') + name + QStringLiteral(".ini"), 10);
    }
    const auto stepsBefore = window->Engine->StepTimes().Snapshot();
    QElapsedTimer timer;
    timer.start();
    window->btSpoolStartStopClick();
    const bool done = WaitUntil(
        [&] { return !QDir(Path.ToPrint + order).exists() || !window->Engine->SpoolActive; }, count * 2000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const int left = int(QDir(Path.ToPrint + order).entryList({QStringLiteral("*.bmp")}, QDir::Files).size());
    std::printf("throughput pictures=%d seconds=%.2f per_second=%.2f left=%d\n", count - left, seconds,
                double(count - left) / seconds, left);
    // Where a picture's time went: each step's milliseconds per picture printed.
    const auto stepsAfter = window->Engine->StepTimes().Snapshot();
    double stepped = 0;
    for (std::size_t i = 0; i < stepsAfter.size(); ++i) {
        const double ms = (stepsAfter[i].TotalMs - stepsBefore[i].TotalMs) / std::max(1, count - left);
        stepped += ms;
        std::printf("step %s ms_per_picture=%.2f times=%lld\n", qPrintable(stepsAfter[i].Name), ms,
                    static_cast<long long>(stepsAfter[i].Times - stepsBefore[i].Times));
    }
    std::printf("step unaccounted ms_per_picture=%.2f\n",
                seconds * 1000 / std::max(1, count - left) - stepped);
    if (window->Engine->SpoolActive)
        window->btSpoolStartStopClick();
    WaitUntil([&] { return !window->Engine->SpoolActive; }, 10000);
    MessageBoxSeam::QueueAnswer(QMessageBox::Yes);
    window->close();
    window.reset();
    return done && left == 0 ? 0 : 1;
}
