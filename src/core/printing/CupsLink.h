#pragma once

#include <QString>
#include <cups/cups.h>
#include <memory>

// A connection of its own to the scheduler libcups talks to (CUPS_SERVER: a local socket or a host), on
// which no request waits longer than CupsTimeoutMs() for the scheduler. A request is armed before it
// goes (Arm; the data of a stream is armed again at each write, so only a stall counts) and looked at
// after (ThrowIfTimedOut): one the scheduler let run out of time ends with TPrintSystemTimeout naming it.
class TCupsLink {
public:
    // Connects. A scheduler that cannot be reached (none runs) leaves the link without a connection;
    // one that does not take the connection in time throws TPrintSystemTimeout.
    TCupsLink();
    ~TCupsLink();
    TCupsLink(const TCupsLink&) = delete;
    TCupsLink& operator=(const TCupsLink&) = delete;

    // The connection, or null.
    http_t* Http() const { return m_http; }
    // The next request gets the whole time, from now.
    void Arm();
    // Whether the scheduler let the last armed request run out of time (it was given up).
    bool TimedOut() const;
    // Gives up the request under way (from any thread): it ends within a slice of its wait, as if its
    // time had run out.
    void GiveUp() noexcept;
    // Throws TPrintSystemTimeout for that request when it ran out of time.
    void ThrowIfTimedOut(const QString& request) const;
    // Whether the last request failed for want of a scheduler that takes requests, not for a refusal
    // of its own: "Service Unavailable" (IPP or HTTP 503, a scheduler stopping or starting), the
    // connection refused, reset or closed under way, or no connection at all.
    bool Unavailable(ipp_status_t status) const;
    // Throws TPrintSystemUnavailable for that request when the scheduler was not available (above), or
    // TPrintSystemTimeout when it ran out of time.
    void ThrowIfUnavailable(const QString& request, ipp_status_t status) const;

private:
    struct TWatch;
    static int GiveUpAfterDeadline(http_t* http, void* watch);

    std::unique_ptr<TWatch> m_watch;
    http_t* m_http = nullptr;
};
