/*
 * Turns six signals into events of the Qt loop through a pipe: the handler writes one byte per
 * signal, and a socket notifier on the pipe's read end wakes the loop, which drains the pipe and
 * sorts each byte into a request to end or a stray signal. The pipe ends and the saved earlier
 * handlers are file-level state shared by the handler, the constructor and the destructor. The
 * constructor fills them, and the destructor puts the old handlers back before it closes the pipe.
 */
#include "core/system/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {
// Position i here matches g_previous[i], which keeps the handler this signal had before the
// constructor replaced it.
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM};

bool Ends(int signalNumber) {
    return signalNumber == SIGTERM || signalNumber == SIGINT || signalNumber == SIGHUP;
}

QString SignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGUSR1:
        return QStringLiteral("SIGUSR1");
    case SIGUSR2:
        return QStringLiteral("SIGUSR2");
    case SIGALRM:
        return QStringLiteral("SIGALRM");
    default:
        return QString::number(signalNumber);
    }
}
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)];

void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    // Every number in kSignals fits in one byte, so ReadPipe gets the same number back; errno is
    // restored because write may change it under the interrupted code.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request to end: nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    // A read end of zero or more means another object already holds the pipe and the handlers; a
    // second one would overwrite g_previous with this class's own handler.
    if (g_pipe[0] >= 0)
        throw std::logic_error("termination signals are already handled");
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("Не удаётся создать канал для сигналов завершения");
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadPipe);

    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
}

TTerminationSignals::~TTerminationSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TTerminationSignals::ReadPipe() {
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop stops once the pipe is empty, and several signals
    // that arrived before the notifier fired are all handled in one call.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (Ends(byte))
            Q_EMIT terminationRequested(byte);
        else
            Q_EMIT strayReceived(
                QStringLiteral("Получен сигнал %1: он не останавливает сервер, работа продолжается")
                    .arg(SignalName(byte)));
    }
}
