// The single-instance block's folder is the user's own, and a block that cannot be made is an error
// with a message, never a crash: not in a folder of another user, not through a link, not on a full
// file system (the real server, started as a service would, in a runtime folder with no room left;
// its log keeps the reason).
#include "core/system/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kOtherUser = 65534; // nobody

class InstanceFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_runtime.isValid());
        m_saved = qgetenv("XDG_RUNTIME_DIR");
        m_had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()).constData(), 1);
    }
    void TearDown() override {
        if (m_had)
            ::setenv("XDG_RUNTIME_DIR", m_saved.constData(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    // The message of the error making a block raises, or empty when it is made.
    static QString ErrorOf(const QString& name) {
        try {
            TSharedMemory mem(name, 4);
        } catch (const TSharedResourcesError& e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir m_runtime;
    QByteArray m_saved;
    bool m_had = false;
};

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(InstanceFolderTest, TheFolderIsMadeForTheUserAloneAndClosedToOthers) {
    const QString folder = TSharedMemory::BlockFolder();
    EXPECT_EQ(ErrorOf(u"A"_s), QString());
    EXPECT_EQ(ModeOf(folder), mode_t(0700));
    EXPECT_TRUE(QFileInfo::exists(TSharedMemory::BlockPath(u"A"_s)));

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    EXPECT_EQ(ErrorOf(u"A"_s), QString());
    EXPECT_EQ(ModeOf(folder), mode_t(0700));
}

TEST_F(InstanceFolderTest, ALinkInPlaceOfTheFolderIsNamedAndNotFollowed) {
    const QString elsewhere = m_runtime.filePath(u"elsewhere"_s);
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, TSharedMemory::BlockFolder()));
    const QString error = ErrorOf(u"A"_s);
    EXPECT_TRUE(error.contains(u"«"_s + TSharedMemory::BlockFolder() + u"»: "_s)) << error.toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST_F(InstanceFolderTest, AFolderOrBlockOfAnotherUserIsAnErrorThatNamesIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: giving a file to another user needs root";
    const QString folder = TSharedMemory::BlockFolder();
    const QString block = TSharedMemory::BlockPath(u"A"_s);

    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(ErrorOf(u"A"_s), u"Ошибка создания TSharedMemory(A):\r\n«"_s + folder +
                                   u"»: принадлежит другому пользователю (uid 65534)"_s);
    EXPECT_FALSE(QFileInfo::exists(block));

    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), ::geteuid(), ::getegid()), 0);
    QFile planted(block);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    ASSERT_EQ(::chown(QFile::encodeName(block).constData(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(ErrorOf(u"A"_s), u"Ошибка создания TSharedMemory(A):\r\n«"_s + block +
                                   u"»: принадлежит другому пользователю (uid 65534)"_s);
    EXPECT_EQ(QFileInfo(block).size(), 0);
}

// A tiny tmpfs mounted for the test and filled up; unmounted whatever happens.
class FullFileSystem {
public:
    explicit FullFileSystem(const QString& folder) : m_folder(QFile::encodeName(folder)) {
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
            0) {
            m_error = std::strerror(errno);
            return;
        }
        m_mounted = true;
        const int fd = ::open((m_folder + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::vector<char> piece(4096, 'x');
        while (fd >= 0 && ::write(fd, piece.data(), piece.size()) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~FullFileSystem() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    std::string m_error;
};

// The server started in the test's folder as a service would: that environment and no display.
pid_t StartServer(const QString& workFolder, const QString& runtime, const std::vector<std::string>& extra,
                  const std::string& errorFile) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = {QARN_SERVER_BINARY};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + QFile::encodeName(runtime).toStdString(),
                                            "PATH=/usr/bin:/bin", "HOME=" + workFolder.toStdString(),
                                            "QT_QPA_PLATFORM=offscreen"};
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string previous = QDir::currentPath().toStdString();
    pid_t pid = 0;
    if (::chdir(QFile::encodeName(workFolder).constData()) == 0) {
        if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        (void)::chdir(previous.c_str());
    }
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

QString ReadText(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The log file's lines once it has one, waiting for a server that cannot end by itself.
QStringList LogLinesOnceWritten(const QString& fileName) {
    for (int i = 0; i < 600 && ReadText(fileName).isEmpty(); ++i)
        ::usleep(50000);
    return ReadText(fileName).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

// A block that cannot be made ends the start in either mode with the message on standard error
// (headless) or in a box (window), and one line of the log beside the server: nobody may be there to
// read either. The window's box waits for a click the test cannot give, so there only the log is read.
TEST_F(InstanceFolderTest, AFullRuntimeFolderEndsTheServerWithAMessageAndALogLine) {
    const QString runtime = m_runtime.filePath(u"full"_s);
    ASSERT_TRUE(QDir().mkdir(runtime));
    const FullFileSystem full(runtime);
    if (!full.Mounted())
        GTEST_SKIP() << "SKIPPED LOUDLY: cannot mount a small tmpfs (" << full.Error() << "); needs root";

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool headless;
    };
    const Case cases[] = {{"headless", {"--headless"}, true}, {"window", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const std::string errorFile = QFile::encodeName(work.filePath(u"stderr.txt"_s)).toStdString();
        const QString logFile = work.filePath(u"QarnServer.log"_s);
        const pid_t pid = StartServer(work.path(), runtime, c.arguments, errorFile);
        ASSERT_NE(pid, 0);

        int status = 0;
        if (!c.headless) {
            const QStringList lines = LogLinesOnceWritten(logFile);
            EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the window ended without its box";
            ::kill(pid, SIGKILL);
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_EQ(lines.size(), 1) << ReadText(logFile).toStdString();
            EXPECT_TRUE(lines.first().contains(u" > Ошибка создания TSharedMemory("_s))
                << lines.first().toStdString();
            EXPECT_TRUE(lines.first().contains(u"): «"_s + runtime)) << lines.first().toStdString();
            continue;
        }
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        const QString message = ReadText(QString::fromStdString(errorFile)).trimmed();
        EXPECT_TRUE(message.startsWith(u"Ошибка создания TSharedMemory"_s)) << message.toStdString();
        // The system's reason, as Qt words it (in Russian once Qt's translation is loaded).
        EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) ||
                    message.contains(u"Нет свободного места на устройстве"_s))
            << message.toStdString();
        // The log holds the same message as one line, after its time stamp.
        const QStringList lines = ReadText(logFile).split(u"\r\n"_s, Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << ReadText(logFile).toStdString();
        EXPECT_TRUE(lines.first().endsWith(u" > "_s + QString(message).replace(u"\r\n"_s, u" "_s)))
            << lines.first().toStdString();
    }
}

} // namespace
