#include "core/printing/CupsLink.h"

#include "core/printing/CupsPrintSystem.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/socket.h>

using namespace Qt::StringLiterals;
using TClock = std::chrono::steady_clock;

namespace {
// How often a waiting request looks at its deadline: a request given up ends at most this much late.
double SliceSeconds(int timeoutMs) {
    return std::clamp(timeoutMs / 10, 20, 1000) / 1000.0;
}
} // namespace

int CupsTimeoutMs() {
    static const int timeout = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("QARN_CUPS_TIMEOUT_MS", &ok);
        return ok && value > 0 ? value : kCupsTimeoutMs;
    }();
    return timeout;
}

// The deadline of the request under way, and whether it was given up for it.
// (Atomic: GiveUp may come from another thread than the one waiting.)
struct TCupsLink::TWatch {
    std::atomic<TClock::rep> Deadline{0};
    std::atomic<bool> Expired{false};
};

TCupsLink::TCupsLink() : m_watch(std::make_unique<TWatch>()) {
    const int timeout = CupsTimeoutMs();
    const TClock::time_point start = TClock::now();
    errno = 0;
    m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeout, nullptr);
    if (m_http == nullptr) {
        // Refused at once: no scheduler runs there. Still waiting when the time ran out: it is stuck.
        if (errno == ETIMEDOUT || TClock::now() - start >= std::chrono::milliseconds(timeout))
            throw TPrintSystemTimeout(u"подключение по адресу %1"_s.arg(QString::fromUtf8(cupsServer())),
                                      timeout);
        return;
    }
    // libcups waits for the socket a slice at a time and asks GiveUpAfterDeadline whether to wait on.
    httpSetTimeout(m_http, SliceSeconds(timeout), &TCupsLink::GiveUpAfterDeadline, m_watch.get());
    Arm();
}

TCupsLink::~TCupsLink() {
    if (m_http != nullptr)
        httpClose(m_http);
}

void TCupsLink::Arm() {
    m_watch->Deadline =
        (TClock::now() + std::chrono::milliseconds(CupsTimeoutMs())).time_since_epoch().count();
    m_watch->Expired = false;
}

void TCupsLink::GiveUp() noexcept {
    m_watch->Deadline = TClock::rep{0};
}

bool TCupsLink::TimedOut() const {
    return m_watch->Expired;
}

void TCupsLink::ThrowIfTimedOut(const QString& request) const {
    if (m_watch->Expired)
        throw TPrintSystemTimeout(request, CupsTimeoutMs());
}

bool TCupsLink::Unavailable(ipp_status_t status) const {
    if (status <= IPP_STATUS_OK_CONFLICTING)
        return false;
    if (m_http == nullptr || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return true;
    switch (httpGetStatus(m_http)) {
    case HTTP_STATUS_SERVICE_UNAVAILABLE:
    case HTTP_STATUS_ERROR: // the connection failed under way
        return true;
    default:
        break;
    }
    switch (httpError(m_http)) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOENT: // the scheduler's socket is gone while it restarts
        return true;
    default:
        return false;
    }
}

void TCupsLink::ThrowIfUnavailable(const QString& request, ipp_status_t status) const {
    ThrowIfTimedOut(request);
    if (status <= IPP_STATUS_OK_CONFLICTING || !Unavailable(status))
        return;
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    throw TPrintSystemUnavailable(request, reason.isEmpty() ? u"нет связи"_s : reason);
}

int TCupsLink::GiveUpAfterDeadline(http_t* /*http*/, void* watch) {
    auto* state = static_cast<TWatch*>(watch);
    if (TClock::now().time_since_epoch().count() < state->Deadline)
        return 1; // wait on
    state->Expired = true;
    return 0;
}
