#include "core/system/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

TSharedResourcesError::TSharedResourcesError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

QString TSharedResourcesError::Message() const {
    return QString::fromStdString(what());
}

// ---------------------------------------------------------------------------------------------
// THandledObject

THandledObject::~THandledObject() {
    if (Handle >= 0)
        ::close(Handle);
}

bool THandledObject::AssignHandle(const QString& name, int handle, bool created) {
    const int error = errno;
    Name = name;
    if (handle < 0)
        RaiseCreateError(error);
    Handle = handle;
    Created = created;
    return Created;
}

void THandledObject::RaiseCreateError(int errorCode) const {
    throw TSharedResourcesError(QString::asprintf("Ошибка создания %s(%s):\r\n%s",
                                                  ClassName().toUtf8().constData(), Name.toUtf8().constData(),
                                                  qt_error_string(errorCode).toUtf8().constData()));
}

// ---------------------------------------------------------------------------------------------
// TSharedMemory

namespace {

// Closes a descriptor unless it was handed on.
class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The name as one file name: "%" and "/" (and NUL) percent-encoded, so it never forms a path and
// two different names never share a file.
QString escapeName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == u'%' || c == u'/' || c == QChar(0))
            out += QString::asprintf("%%%02X", c.unicode());
        else
            out += c;
    }
    return out;
}

// Folder + escaped name + the user's id, without extension. The id keeps the names of two users apart
// wherever the folder is; the extension keeps "." and ".." (and an empty name) from naming a folder.
QString blockStem(const QString& name) {
    return TSharedMemory::BlockFolder() + u'/' + escapeName(name) + u'.' + QString::number(::geteuid());
}

// «<path>»: reason.
QString aboutPath(const QString& path, const QString& reason) {
    return u"«"_s + path + u"»: "_s + reason;
}

QString ownedByAnother(const QString& path, const struct stat& st) {
    return aboutPath(path, u"принадлежит другому пользователю (uid %1)"_s.arg(st.st_uid));
}

} // namespace

QString TSharedMemory::BlockFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString base;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        base = QDir::cleanPath(runtime);
    else if (QFileInfo(u"/dev/shm"_s).isDir())
        base = u"/dev/shm"_s;
    else
        base = QDir::cleanPath(QDir::tempPath());
    return base + u"/qarnserver-"_s + QString::number(::geteuid());
}

QString TSharedMemory::BlockPath(const QString& name) {
    return blockStem(name) + u".shm"_s;
}

void THandledObject::RaiseCreateError(const QString& reason) const {
    throw TSharedResourcesError(u"Ошибка создания %1(%2):\r\n%3"_s.arg(ClassName(), Name, reason));
}

int TSharedMemory::OpenBlockFolder() const {
    const QString folder = BlockFolder();
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        RaiseCreateError(aboutPath(folder, qt_error_string(errno)));
    // Never through a symbolic link; checked on the handle that is used from then on.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        RaiseCreateError(aboutPath(folder, qt_error_string(errno)));
    FdGuard guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        RaiseCreateError(aboutPath(folder, qt_error_string(errno)));
    if (st.st_uid != ::geteuid())
        RaiseCreateError(ownedByAnother(folder, st));
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        RaiseCreateError(aboutPath(folder, qt_error_string(errno)));
    return guard.release();
}

TSharedMemory::TSharedMemory(const QString& name, qint32 size) : Size(size) {
    Name = name;
    if (size <= 0)
        RaiseCreateError(EINVAL);

    const QString blockPath = BlockPath(name);
    const auto fail = [&](int error) { RaiseCreateError(aboutPath(blockPath, qt_error_string(error))); };
    const FdGuard folder(OpenBlockFolder());
    const QByteArray file = QFile::encodeName(blockPath.mid(blockPath.lastIndexOf(u'/') + 1));
    const int fd = ::openat(folder.get(), file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail(errno);
    FdGuard guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(errno);
    if (!S_ISREG(st.st_mode))
        fail(EINVAL);
    if (st.st_uid != ::geteuid())
        RaiseCreateError(ownedByAnother(blockPath, st));

    // The exclusive lock marks the live first holder; the kernel drops it with the last descriptor.
    int lockResult;
    do
        lockResult = ::flock(fd, LOCK_EX | LOCK_NB);
    while (lockResult != 0 && errno == EINTR);
    const int lockError = lockResult == 0 ? 0 : errno;
    if (lockError != 0 && lockError != EWOULDBLOCK)
        fail(lockError);
    AssignHandle(name, guard.release(), lockError == 0);

    // The file's blocks are reserved, not just its length: a mapped page without a block behind it
    // (a full tmpfs) is SIGBUS when touched. The file only ever grows, by whoever finds it short, so
    // a block mapped by another process never loses pages under it.
    int reserved;
    do
        reserved = ::posix_fallocate(Handle, 0, size);
    while (reserved == EINTR);
    if (reserved != 0)
        fail(reserved);

    void* data = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, Handle, 0);
    if (data == MAP_FAILED)
        fail(errno);
    DataPtr = data;
    // A new holder starts from a fresh block whatever a crashed predecessor left in it.
    if (Created)
        std::memset(DataPtr, 0, static_cast<size_t>(size));
}

TSharedMemory::~TSharedMemory() {
    if (DataPtr)
        ::munmap(DataPtr, static_cast<size_t>(Size));
}

// ---------------------------------------------------------------------------------------------
// The first-instance guard

namespace {

std::unique_ptr<TSharedMemory> FirstInstanceMem;

std::atomic_ref<std::int32_t> instanceSlot(const TSharedMemory& mem) {
    return std::atomic_ref<std::int32_t>(*static_cast<std::int32_t*>(mem.DataPtr));
}

// The first instance's local socket: next to the block, or (when that path would not fit a socket
// address) named by a hash of the block name in the same folder.
QString activationSocketPath(const QString& title) {
    const QString blockName = FirstInstanceBlockName(title);
    const QString path = blockStem(blockName) + u".sock"_s;
    if (QFile::encodeName(path).size() < static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return path;
    const QByteArray hash = QCryptographicHash::hash(blockName.toUtf8(), QCryptographicHash::Sha256).toHex();
    return TSharedMemory::BlockFolder() + u"/qarn-"_s + QString::fromLatin1(hash.left(32)) + u'.' +
           QString::number(::geteuid()) + u".sock"_s;
}

const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kAck = QByteArrayLiteral("ok\n");
constexpr int kRequestTimeoutMs = 1000;
constexpr qint64 kMaxRequestLine = 64;

} // namespace

QString FirstInstanceBlockName(const QString& title) {
    QString name = title;
    name.replace(u'\\', u'/');
    return u"Orbelin_FirstInstace_"_s + name.toUpper();
}

bool CheckFirstInstance(const QString& title, bool raiseRunning) {
    const QString name = FirstInstanceBlockName(title);
    // Asking again in the instance that already holds the block is not a second start.
    if (FirstInstanceMem && FirstInstanceMem->Created && FirstInstanceMem->Name == name)
        return true;
    FirstInstanceMem.reset();
    FirstInstanceMem = std::make_unique<TSharedMemory>(name, 4);
    if (FirstInstanceMem->Created) {
        instanceSlot(*FirstInstanceMem).store(static_cast<std::int32_t>(::getpid()));
        return true;
    }
    // The holder may not have stored its id yet; then there is no one to ask.
    const qint32 running = instanceSlot(*FirstInstanceMem).load();
    if (running != 0 && raiseRunning)
        ForceForeground(running, title);
    return false;
}

void ReleaseFirstInstance() {
    FirstInstanceMem.reset();
}

bool ForceForeground(qint32 instanceId, const QString& title) {
    if (instanceId <= 0)
        return false;
    QLocalSocket socket;
    socket.connectToServer(activationSocketPath(title));
    if (!socket.waitForConnected(kRequestTimeoutMs))
        return false;
    socket.write(kRaiseRequest);
    const QDeadlineTimer deadline(kRequestTimeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(kMaxRequestLine) == kAck;
}

// ---------------------------------------------------------------------------------------------
// TActivationListener

TActivationListener::TActivationListener(const QString& title, QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)) {
    // Only the holder of the block gets here, so a socket file left by a crashed holder is stale.
    const QString path = activationSocketPath(title);
    QLocalServer::removeServer(path);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning("TActivationListener: cannot listen on %s: %s", qUtf8Printable(path),
                 qUtf8Printable(m_server->errorString()));
        return;
    }

    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = m_server->nextPendingConnection()) {
            const auto drop = [client] {
                client->abort();
                client->deleteLater();
            };
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            // A client that never finishes its line is dropped.
            QTimer::singleShot(2 * kRequestTimeoutMs, client, drop);
            connect(client, &QLocalSocket::readyRead, this, [this, client, drop] {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > kMaxRequestLine)
                        drop();
                    return;
                }
                if (client->readLine(kMaxRequestLine) != kRaiseRequest) {
                    drop();
                    return;
                }
                client->write(kAck);
                client->flush();
                client->disconnectFromServer();
                Q_EMIT activationRequested();
            });
        }
    });
}

TActivationListener::~TActivationListener() = default;

bool TActivationListener::IsListening() const {
    return m_server->isListening();
}
