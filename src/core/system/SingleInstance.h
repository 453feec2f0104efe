#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>

class QLocalServer;

// One running instance per user. The guard is a small named block in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /dev/shm) holding the 32-bit id (process id) of the running instance. The
// first instance holds an exclusive advisory lock on the block for its whole life; the kernel drops
// that lock when the process ends in any way, so a crashed instance never blocks the next start, and
// two starts at the same moment cannot both take it.

// Raised when the block cannot be created or mapped. Message: "Ошибка создания %s(%s):\r\n%s" with
// the class name, the object's name and the reason: the system's error text, after the file or
// folder it concerns in quotes and ": " when there is one.
class TSharedResourcesError : public std::runtime_error {
public:
    explicit TSharedResourcesError(const QString& message);
    QString Message() const;
};

// An object that owns one system handle (here a file descriptor).
class THandledObject {
public:
    virtual ~THandledObject();
    THandledObject(const THandledObject&) = delete;
    THandledObject& operator=(const THandledObject&) = delete;

    QString Name;
    int Handle = -1;      // -1 when none
    bool Created = false; // true when no other live instance holds the object

protected:
    THandledObject() = default;
    // Stores the name, raises when the handle is invalid, stores the handle and sets Created.
    bool AssignHandle(const QString& name, int handle, bool created);
    [[noreturn]] void RaiseCreateError(int errorCode) const;
    [[noreturn]] void RaiseCreateError(const QString& reason) const;
    virtual QString ClassName() const { return QStringLiteral("THandledObject"); }
};

// A named block of shared memory mapped into the process. Created is true when this process took
// the block's lock (no other live holder); the block is then zero-filled, as a fresh mapping is.
// The block file is never removed and only ever grows, so no mapping loses pages under it; its
// blocks are reserved on the disk (posix_fallocate), so a full file system is an error at creation,
// never a crash when the block is touched. A block file or folder of another user is an error that
// names it.
class TSharedMemory : public THandledObject {
public:
    TSharedMemory(const QString& name, qint32 size);
    ~TSharedMemory() override;

    qint32 Size = 0;
    void* DataPtr = nullptr;

    // The user's own folder that holds the blocks: "qarnserver-" + the user's id in the runtime folder
    // ($XDG_RUNTIME_DIR, else /dev/shm, else the temporary folder). Made with mode 0700 when missing;
    // it must be a real folder (not a link) owned by this user, and is closed to others when it is not.
    static QString BlockFolder();
    // File path of the block with that name: one file in BlockFolder(), named by the name with "%"
    // and "/" percent-encoded, then "." + the user's id + ".shm" (never a folder, never a path).
    static QString BlockPath(const QString& name);

protected:
    QString ClassName() const override { return QStringLiteral("TSharedMemory"); }

private:
    // The checked block folder, opened; raises naming it when it is not the user's own.
    int OpenBlockFolder() const;
};

// "Orbelin_FirstInstace_" + the title with "\" replaced by "/", upper-cased.
QString FirstInstanceBlockName(const QString& title);

// True when this process is the first instance: the block is kept (with this process's id in it)
// until ReleaseFirstInstance or the end of the process. False when another instance runs: unless
// raiseRunning is false, it has been asked to restore itself and come to the front; the caller must
// end with exit code 1. Throws TSharedResourcesError.
bool CheckFirstInstance(const QString& title, bool raiseRunning = true);
void ReleaseFirstInstance();

// Asks the instance with that id to restore and raise its window; true when it acknowledged.
bool ForceForeground(qint32 instanceId, const QString& title);

// Listens, in the first instance, for the requests of later starts; emits activationRequested.
class TActivationListener : public QObject {
    Q_OBJECT
public:
    explicit TActivationListener(const QString& title, QObject* parent = nullptr);
    ~TActivationListener() override;
    bool IsListening() const;

Q_SIGNALS:
    void activationRequested();

private:
    QLocalServer* m_server = nullptr;
};
