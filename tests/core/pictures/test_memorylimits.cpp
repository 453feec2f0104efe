// Files that declare huge sizes (sparse files of a few KB on disk, tiny files with huge headers) are
// refused without the memory they ask for: each is read by memory_probe in a process of its own, whose
// peak resident memory the system reports when it ends.
#include "BmpFiles.h"
#include "PictureWriters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace BmpFiles;

namespace {

constexpr long kPeakLimitKb = 100 * 1024;

struct TRun {
    int ExitCode = -1; // -1: ended by a signal
    long PeakKb = 0;
};

TRun RunProbe(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {QARN_MEMORY_PROBE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    TRun run;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return run;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        ADD_FAILURE() << "wait4 failed";
        return run;
    }
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.PeakKb = usage.ru_maxrss;
    return run;
}

// A file of `size` bytes whose first bytes are `head`, the rest a hole (no disk blocks).
std::string WriteSparse(const QTemporaryDir& dir, const QString& name, const TBytes& head, qint64 size) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(head.data()), qint64(head.size()));
    EXPECT_TRUE(file.resize(size));
    return QFile::encodeName(path).toStdString();
}

TBytes Header(int width, int height, int infoSize) {
    THeader h;
    h.Width = width;
    h.Height = height;
    h.InfoSize = infoSize;
    return MakeFile(h, {});
}

TEST(MemoryLimits, HugeDeclaredPicturesAreRefusedWithoutTheirMemory) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        TBytes head;
        qint64 size;
        int exitCode; // of memory_probe: 10 incomplete, 11 too large
    } cases[] = {
        {"4 KB on disk declaring 32768 x 32767", Header(32768, 32767, 40), 54 + qint64(32768) * 3 * 32767,
         11},
        {"4 KB declaring 32768 x 32767", Header(32768, 32767, 40), 4096, 11},
        {"33 bytes declaring 16383 x 16383", Header(16383, 16383, 12), 33, 11},
        {"33 bytes declaring 15000 x 15000", Header(15000, 15000, 12), 33, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = RunProbe({"picture", WriteSparse(dir, u"p.bmp"_s, c.head, c.size)});
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_LT(run.PeakKb, kPeakLimitKb);
    }
}

TBytes BytesOf(const QByteArray& b) {
    return TBytes(b.begin(), b.end());
}

TEST(MemoryLimits, HugeJpegPngAndTiffHeadersAreRefusedWithoutTheirMemory) {
    using namespace PictureWriters;
    QTemporaryDir dir;
    const TSamples samples = Gradient(64, 48, 3);
    const auto jpeg = [&](bool progressive, int side) {
        QByteArray b = JpegBytes(samples, {.Progressive = progressive});
        SetJpegSize(b, side, side);
        return BytesOf(b.left(b.size() - 100)); // the data ends long before such a picture would
    };
    const auto png = [&](std::uint32_t side) {
        QByteArray b = PngBytes(samples, {.Kind = TPngKind::Rgb});
        SetPngSize(b, side, side);
        return BytesOf(b.left(b.size() - 100));
    };
    const struct {
        const char* name;
        TBytes head;
        int exitCode; // of memory_probe: 10 incomplete, 11 too large, 12 refused
    } cases[] = {
        {"JPEG declaring 40000 x 40000", jpeg(false, 40000), 11},
        {"JPEG declaring 15000 x 15000", jpeg(false, 15000), 10},
        // Its first scan ends at the next one's marker, far too early: damaged, not short.
        {"progressive JPEG declaring 15000 x 15000", jpeg(true, 15000), 12},
        {"PNG declaring 40000 x 40000", png(40000), 11},
        {"PNG declaring 15000 x 15000", png(15000), 10},
        {"TIFF declaring 40000 x 40000", BytesOf(HandMadeTiff(40000, 40000, 3, 0xFFFFFFFF, 64)), 11},
        {"TIFF declaring 15000 x 15000", BytesOf(HandMadeTiff(15000, 15000, 3, 15000u * 15000 * 3, 64)), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun run = RunProbe({"picture", WriteSparse(dir, u"p"_s, c.head, qint64(c.head.size()))});
        EXPECT_EQ(run.ExitCode, c.exitCode);
        EXPECT_LT(run.PeakKb, kPeakLimitKb);
    }
}

TEST(MemoryLimits, HugeSettingsFilesAreRefusedWithoutBeingRead) {
    QTemporaryDir dir;
    const std::string text = "[Main]\r\nFormat=10x15\r\nCopies=1\r\n";
    const TBytes head(text.begin(), text.end());
    const std::string small = WriteSparse(dir, u"small.bmp.ini"_s, head, qint64(head.size()));
    EXPECT_EQ(RunProbe({"ini", small, "65536"}).ExitCode, 0);

    const std::string sparse = WriteSparse(dir, u"sparse.bmp.ini"_s, head, qint64(256) << 20);
    const TRun run = RunProbe({"ini", sparse, "65536"});
    EXPECT_EQ(run.ExitCode, 12);
    EXPECT_LT(run.PeakKb, kPeakLimitKb);
}

} // namespace
