// The webhooks' shared secret in its own file, readable by the server's user alone.
#include "core/alerts/WebhookSecret.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A secret's file is a line of hexadecimal digits: anything much larger is not one.
constexpr qint64 kMaxFileBytes = 4096;

// Builds the message from what failed, the file's name and the text of the errno code, and throws
// it. The secret itself is never part of it. Callers pass errno straight after the failing call,
// before anything else can change it.
[[noreturn]] void Fail(const QString& what, const QString& fileName, int error) {
    throw std::runtime_error((QStringLiteral("Секрет webhook: ") + what + QStringLiteral(" ") + fileName +
                              QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
}

// Owns one file descriptor and closes it on scope exit, so each throw in Read and Store leaves no
// descriptor open. Copying is deleted so that one descriptor is never closed twice.
class TFd {
public:
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return m_fd; }
    // Closes now; the error of close, or 0.
    int Close() {
        const int result = ::close(m_fd);
        // Marked closed even when close failed, so the destructor does not close it a second time.
        // Store counts a close error as a failure to keep the secret.
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};
} // namespace

// No separator is added, so dataFolder must end with "/": "/srv/Data/" gives
// "/srv/Data/WebhookSecret".
QString TWebhookSecret::FileIn(const QString& dataFolder) {
    return dataFolder + QStringLiteral("WebhookSecret");
}

std::optional<QByteArray> TWebhookSecret::Read() const {
    const QByteArray path = QFile::encodeName(m_fileName);
    // O_NOFOLLOW makes open fail on a symbolic link put in place of the file. O_NONBLOCK keeps it
    // from waiting on a FIFO, which the S_ISREG check then refuses. ENOENT alone means no secret
    // yet; any other error throws.
    TFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        Fail(QStringLiteral("не читается"), m_fileName, errno);
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0)
        Fail(QStringLiteral("не читается"), m_fileName, errno);
    // The size is bounded by kMaxFileBytes before the buffer is allocated, so a large file is
    // refused rather than read whole.
    if (!S_ISREG(status.st_mode) || status.st_size > kMaxFileBytes)
        throw std::runtime_error(
            (QStringLiteral("Секрет webhook: ") + m_fileName + QStringLiteral(" не похож на файл секрета"))
                .toStdString());
    QByteArray text(qsizetype(status.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // read may return fewer bytes than asked, so the loop continues from where it stopped and
    // retries on EINTR. It stops early at end of file when the file shrank after fstat, and
    // truncate drops the unfilled tail.
    while (got < text.size()) {
        const ssize_t n = ::read(fd.Get(), text.data() + got, size_t(text.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(QStringLiteral("не читается"), m_fileName, errno);
        if (n == 0)
            break;
        got += n;
    }
    text.truncate(got);
    // trimmed drops the newline Store writes. A file of whitespace alone gives an empty array,
    // which ReadOrCreate treats as holding nothing.
    return text.trimmed();
}

std::optional<QByteArray> TWebhookSecret::Store(bool replace) const {
    const QString folder = QFileInfo(m_fileName).absolutePath();
    if (!QDir().mkpath(folder))
        Fail(QStringLiteral("нет папки для"), m_fileName, errno == 0 ? EACCES : errno);
    // kBytes (32) as eight quint32 words from the system generator; toHex turns them into 64
    // lower-case hexadecimal digits.
    std::array<quint32, kBytes / sizeof(quint32)> random{};
    QRandomGenerator::system()->fillRange(random.data(), qsizetype(random.size()));
    const QByteArray secret = QByteArray(reinterpret_cast<const char*>(random.data()), kBytes).toHex();
    random.fill(0);

    // mkstemp makes the file with mode 0600: the secret is never readable by others, not even for a
    // moment.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.WebhookSecret.XXXXXX"));
    // mkostemp rewrites the XXXXXX of temporary in place, so temporary later holds the real name
    // used by renameat2 and unlink. Creating it in the same folder keeps the rename on one file
    // system.
    TFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        Fail(QStringLiteral("не записывается"), m_fileName, errno);
    const QByteArray line = secret + '\n';
    int error = 0;
    qsizetype written = 0;
    // A short write continues from where it stopped, and EINTR tries again. Any other error ends
    // the loop and skips the later steps, but the temporary file is still removed below.
    while (error == 0 && written < line.size()) {
        const ssize_t n = ::write(fd.Get(), line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno != EINTR)
            error = errno;
        else if (n > 0)
            written += n;
    }
    // The contents are flushed to disk before the file takes the secret's name.
    if (error == 0 && ::fsync(fd.Get()) != 0)
        error = errno;
    if (const int closed = fd.Close(); error == 0)
        error = closed;
    const QByteArray path = QFile::encodeName(m_fileName);
    // RENAME_NOREPLACE fails with EEXIST when the name already exists, so two servers creating at
    // once never overwrite each other. With replace, the old file is swapped for the new one in a
    // single step.
    if (error == 0 && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, path.constData(),
                                  replace ? 0 : RENAME_NOREPLACE) != 0)
        error = errno;
    // Every failure removes the temporary file. EEXIST without replace is the expected race and
    // yields nothing; any other error throws.
    if (error != 0) {
        ::unlink(temporary.constData());
        if (error == EEXIST && !replace)
            return std::nullopt;
        Fail(QStringLiteral("не записывается"), m_fileName, error);
    }
    return secret;
}

QByteArray TWebhookSecret::ReadOrCreate() const {
    // Another server in the same folder may make it at the same moment: then its secret is the one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<QByteArray> stored = Read();
        if (stored && !stored->isEmpty())
            return *stored;
        // An empty value from Read means the file exists but holds nothing, so Store replaces it.
        // With no file, Store must not replace one made meanwhile: if it loses with EEXIST, the
        // next round reads the other server's secret.
        if (const std::optional<QByteArray> made = Store(stored.has_value()))
            return *made;
    }
    throw std::runtime_error(
        (QStringLiteral("Секрет webhook: ") + m_fileName + QStringLiteral(" не удаётся создать"))
            .toStdString());
}

QByteArray TWebhookSecret::Renew() const {
    // With replace set, Store never yields nothing, so the dereference holds; its failures throw.
    return *Store(true);
}
