#include "core/system/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 5000; // upper bound for every wait on a probe

// QProcess and the local sockets want an application object in this process.
class QtApplication : public ::testing::Environment {
public:
    void SetUp() override { m_app = std::make_unique<QCoreApplication>(m_argc, m_argv); }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[20] = "test_singleinstance";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_app;
};
[[maybe_unused]] auto* const qtApplication = ::testing::AddGlobalTestEnvironment(new QtApplication);

// One run of instance_probe, killed at the end of the test if still running.
class Probe {
public:
    explicit Probe(const QString& title, const QStringList& extra = {}) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QString::fromUtf8(QARN_INSTANCE_PROBE), QStringList{title} + extra);
        m_started = m_process.waitForStarted(kWaitMs);
    }
    ~Probe() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }

    // How many times the probe has printed that line so far.
    qsizetype count(const QByteArray& line) {
        m_output += m_process.readAllStandardOutput();
        return m_output.split('\n').count(line);
    }

    // Waits until the probe has printed the line `times` times or has ended; true when printed.
    bool waitForLine(const QByteArray& line, qsizetype times = 1) {
        const QDeadlineTimer deadline(kWaitMs);
        while (count(line) < times) {
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return count(line) >= times;
            m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        }
        return true;
    }

    // Exit code once the probe has ended by itself, -1 when it is still running or crashed.
    int exitCode() {
        if (!m_process.waitForFinished(kWaitMs) && m_process.state() != QProcess::NotRunning)
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void killHard() {
        m_process.kill(); // SIGKILL: no destructor, no clean-up runs in the probe
        m_process.waitForFinished(kWaitMs);
    }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
};

// Every test gets its own runtime folder, so nothing touches the real user's block.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        m_hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()).constData(), 1);
    }
    void TearDown() override {
        ReleaseFirstInstance();
        if (m_hadRuntime)
            ::setenv("XDG_RUNTIME_DIR", m_savedRuntime.constData(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // A title of this test's own.
    static QString title(const QString& tag = {}) {
        return QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()) + tag;
    }

    QTemporaryDir m_runtime;
    bool m_hadRuntime = false;
    QByteArray m_savedRuntime;
};

TEST(FirstInstanceBlockName, PrefixesTheUpperCasedTitleWithSlashes) {
    const struct {
        const char16_t* title;
        const char16_t* name;
    } cases[] = {
        {u"Veltor Qarn SERVER", u"Orbelin_FirstInstace_VELTOR QARN SERVER"},
        {u"a\\b", u"Orbelin_FirstInstace_A/B"},
        {u"c:\\photo\\print", u"Orbelin_FirstInstace_C:/PHOTO/PRINT"},
        {u"печать ёлка", u"Orbelin_FirstInstace_ПЕЧАТЬ ЁЛКА"},
        {u"straße", u"Orbelin_FirstInstace_STRASSE"},
        {u"", u"Orbelin_FirstInstace_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstInstanceBlockName(QString::fromUtf16(c.title)), QString::fromUtf16(c.name));
}

TEST_F(SingleInstanceTest, BlockFilesStayInTheRuntimeFolder) {
    const QString folder = TSharedMemory::BlockFolder();
    EXPECT_EQ(folder, QDir::cleanPath(m_runtime.path()) + u"/qarnserver-"_s + QString::number(::geteuid()));

    const QString names[] = {u"Orbelin_FirstInstace_A/B"_s,
                             u"Orbelin_FirstInstace_A%2FB"_s,
                             u"../../etc/passwd"_s,
                             u".."_s,
                             u"."_s,
                             u""_s,
                             u"x/"_s,
                             u"Orbelin_FirstInstace_ПЕЧАТЬ"_s};
    QSet<QString> paths;
    for (const QString& name : names) {
        const QString path = TSharedMemory::BlockPath(name);
        ASSERT_TRUE(path.startsWith(folder + u'/')) << path.toStdString();
        const QString file = path.mid(folder.size() + 1);
        EXPECT_FALSE(file.contains(u'/')) << path.toStdString();
        EXPECT_NE(file, u".."_s);
        EXPECT_NE(file, u"."_s);
        paths.insert(path);
    }
    EXPECT_EQ(paths.size(), std::size(names)); // escaping never merges two names

    // A runtime variable that names no folder is not used.
    QFile plain(m_runtime.filePath(u"plain"_s));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(plain.fileName()).constData(), 1);
    EXPECT_FALSE(TSharedMemory::BlockFolder().startsWith(plain.fileName()));
    EXPECT_TRUE(QFileInfo(QFileInfo(TSharedMemory::BlockFolder()).path()).isDir());
}

TEST_F(SingleInstanceTest, SharedMemIsSharedAndFreshForEachNewHolder) {
    const QString name = title();
    auto holder = std::make_unique<TSharedMemory>(name, 16);
    ASSERT_TRUE(holder->Created);
    auto* bytes = static_cast<unsigned char*>(holder->DataPtr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    std::memset(bytes, 0xA5, 16);

    // A second opening (its own descriptor, as in another process) does not get the lock, sees the
    // same bytes, and may ask for more than the holder made without touching pages past the file.
    constexpr qint32 kLarger = 1 << 20;
    auto other = std::make_unique<TSharedMemory>(name, kLarger);
    EXPECT_FALSE(other->Created);
    const auto* seen = static_cast<const unsigned char*>(other->DataPtr);
    EXPECT_EQ(seen[0], 0xA5);
    EXPECT_EQ(seen[15], 0xA5);
    EXPECT_EQ(seen[kLarger - 1], 0);

    // The file outlives its holders; the next holder still starts from zeros.
    holder.reset();
    other.reset();
    ASSERT_TRUE(QFile::exists(TSharedMemory::BlockPath(name)));
    TSharedMemory next(name, 16);
    EXPECT_TRUE(next.Created);
    const auto* fresh = static_cast<const unsigned char*>(next.DataPtr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(fresh[i], 0) << i;
}

TEST_F(SingleInstanceTest, BlockThatCannotBeCreatedRaisesWithTheSystemText) {
    // A symbolic link in the block's place is refused, never followed.
    const QString target = m_runtime.filePath(u"target"_s);
    QFile targetFile(target);
    ASSERT_TRUE(targetFile.open(QIODevice::WriteOnly));
    targetFile.close();

    const struct {
        const char* what;
        QString name;
        qint32 size;
        int error;
        bool named; // the message names the block's file
    } cases[] = {
        {"name too long", QString(300, u'n'), 4, ENAMETOOLONG, true},
        {"folder in the way", u"folder"_s, 4, EISDIR, true},
        {"symbolic link in the way", u"link"_s, 4, ELOOP, true},
        {"pipe in the way", u"pipe"_s, 4, EINVAL, true},
        {"no size", u"empty"_s, 0, EINVAL, false},
    };
    ASSERT_TRUE(QDir().mkpath(TSharedMemory::BlockPath(u"folder"_s)));
    ASSERT_TRUE(QFile::link(target, TSharedMemory::BlockPath(u"link"_s)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(TSharedMemory::BlockPath(u"pipe"_s)).constData(), 0600), 0);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            TSharedMemory mem(c.name, c.size);
            ADD_FAILURE() << "no exception";
        } catch (const TSharedResourcesError& e) {
            const QString file = c.named ? u"«"_s + TSharedMemory::BlockPath(c.name) + u"»: "_s : QString();
            EXPECT_EQ(e.Message(), u"Ошибка создания TSharedMemory("_s + c.name + u"):\r\n"_s + file +
                                       QString::fromLocal8Bit(std::strerror(c.error)));
        }
    }
    EXPECT_EQ(QFileInfo(target).size(), 0);

    // The guard passes the error on.
    ASSERT_TRUE(QDir().mkdir(TSharedMemory::BlockPath(FirstInstanceBlockName(title()))));
    EXPECT_THROW(CheckFirstInstance(title()), TSharedResourcesError);
}

TEST_F(SingleInstanceTest, FirstInstanceStoresItsIdAndHoldsTheBlockUntilReleased) {
    ASSERT_TRUE(CheckFirstInstance(title()));
    EXPECT_TRUE(CheckFirstInstance(title())); // asking again from the holder is no second start
    {
        const TSharedMemory view(FirstInstanceBlockName(title()), 4);
        EXPECT_FALSE(view.Created);
        EXPECT_EQ(*static_cast<const std::int32_t*>(view.DataPtr), ::getpid());
    }

    // No listener here: the later start cannot raise us but still gives way.
    Probe second(title());
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(second.count("first"), 0);

    ReleaseFirstInstance();
    Probe third(title());
    EXPECT_TRUE(third.waitForLine("first"));
}

TEST_F(SingleInstanceTest, ForceForegroundFailsQuietlyWithoutAListener) {
    EXPECT_FALSE(ForceForeground(static_cast<qint32>(::getpid()), title()));
    EXPECT_FALSE(ForceForeground(0, title()));
}

TEST_F(SingleInstanceTest, SecondStartRaisesTheFirstAndExitsWithOne) {
    Probe first(title());
    ASSERT_TRUE(first.waitForLine("first"));
    for (int i = 1; i <= 2; ++i) {
        Probe second(title());
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_EQ(second.count("first"), 0);
        EXPECT_TRUE(first.waitForLine("raised", i));
    }
    // Another title is another program.
    Probe unrelated(title(u"-other"_s));
    EXPECT_TRUE(unrelated.waitForLine("first"));
}

TEST_F(SingleInstanceTest, NextStartIsFirstAfterTheFirstEndsAnyWay) {
    for (const bool crash : {false, true}) {
        SCOPED_TRACE(crash ? "killed" : "normal exit");
        const QString name = title(crash ? u"-killed"_s : u"-exit"_s);
        {
            Probe first(name, crash ? QStringList{} : QStringList{u"--exit-after-ms"_s, u"200"_s});
            ASSERT_TRUE(first.waitForLine("first"));
            const qint64 firstPid = first.pid();
            if (crash) {
                first.killHard();
            } else {
                ASSERT_EQ(first.exitCode(), 0);
            }
            // The block is left behind holding the ended instance's id.
            QFile block(TSharedMemory::BlockPath(FirstInstanceBlockName(name)));
            ASSERT_TRUE(block.open(QIODevice::ReadOnly));
            std::int32_t stored = 0;
            ASSERT_EQ(block.read(reinterpret_cast<char*>(&stored), sizeof stored), qint64(sizeof stored));
            EXPECT_EQ(stored, firstPid);
        }
        Probe next(name);
        ASSERT_TRUE(next.waitForLine("first"));
        Probe later(name);
        EXPECT_EQ(later.exitCode(), 1);
        EXPECT_TRUE(next.waitForLine("raised"));
    }
}

TEST_F(SingleInstanceTest, SimultaneousStartsLeaveExactlyOneFirst) {
    constexpr int kProbes = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString name = title(QString::number(round));
        std::vector<std::unique_ptr<Probe>> probes;
        for (int i = 0; i < kProbes; ++i)
            probes.push_back(std::make_unique<Probe>(name));
        int firsts = 0;
        for (auto& probe : probes) {
            if (probe->waitForLine("first"))
                ++firsts;
            else
                EXPECT_EQ(probe->exitCode(), 1);
        }
        EXPECT_EQ(firsts, 1);
    }
}

} // namespace
