// The events' way to each webhook: one queue per URL, one request at a time, each attempt bounded in
// time and made again after its pause.
#include "core/alerts/WebhookSender.h"

#include "core/alerts/AlertSettings.h"
#include "core/system/ApplicationInfo.h"

#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <deque>

// One URL: its events in order, the request under way, its deadline and the pause before the next try.
class TWebhookSender::TTarget : public QObject {
public:
    // Send computes Signature once and gives every target its own copy of the same event.
    struct TOutgoing {
        QString Event;
        QByteArray Body;
        QByteArray Signature;
    };

    // Both timers are single-shot. The deadline aborts the request under way, and the pause's
    // timeout starts the next attempt of the front event.
    TTarget(TWebhookSender& sender, QUrl url) : m_sender(sender), m_url(std::move(url)) {
        m_deadline.setSingleShot(true);
        m_pause.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] {
            // The abort makes the reply emit finished. Answered then sees m_timedOut and reports a
            // timeout instead of an aborted request.
            m_timedOut = true;
            if (m_reply)
                m_reply->abort(); // finished comes with the abort
        });
        connect(&m_pause, &QTimer::timeout, this, &TTarget::Attempt);
    }
    ~TTarget() override {
        if (m_reply) {
            // Disconnecting first keeps the finished signal of the abort from reaching Answered on
            // a target being destroyed.
            m_reply->disconnect(this);
            m_reply->abort();
            delete m_reply;
        }
    }
    TTarget(const TTarget&) = delete;
    TTarget& operator=(const TTarget&) = delete;

    const QUrl& Url() const { return m_url; }
    int Waiting() const { return int(m_queue.size()); }

    void Add(TOutgoing outgoing) {
        // Busy is also true during a retry pause, when the front event is still in hand; so with
        // 1000 events queued and the front one pausing, index 1 is dropped. Each drop counts in
        // m_lost.
        if (m_queue.size() >= size_t(kQueueLimit)) {
            // The oldest waiting goes; the one under way stays.
            const auto oldest = m_queue.begin() + (Busy() ? 1 : 0);
            const QString event = oldest->Event;
            m_queue.erase(oldest);
            ++m_lost;
            Q_EMIT m_sender.givenUp(m_url, event, QStringLiteral("очередь переполнена"));
        }
        m_queue.push_back(std::move(outgoing));
        // An idle target starts at once; a busy one is moved on by Answered or by the pause.
        if (!Busy())
            Attempt();
    }

private:
    // Counting the pause keeps an event added between retries from overtaking the front one.
    bool Busy() const { return m_reply || m_pause.isActive(); }

    void Attempt() {
        if (m_queue.empty())
            return;
        // The front stays queued until it is delivered or given up, so every retry sends the same
        // body and signature.
        const TOutgoing& outgoing = m_queue.front();
        QNetworkRequest request(m_url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          ApplicationTitle() + QLatin1Char('/') + ApplicationVersion());
        request.setRawHeader("X-Qarn-Event", outgoing.Event.toUtf8());
        request.setRawHeader("X-Qarn-Signature", outgoing.Signature);
        // A redirect would carry the event elsewhere, or drop its body: it counts as no delivery.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Reset for each attempt, so an earlier attempt's timeout does not mark this one.
        m_timedOut = false;
        m_reply = m_sender.m_network->post(request, outgoing.Body);
        connect(m_reply, &QNetworkReply::finished, this, &TTarget::Answered);
        m_deadline.start(m_sender.m_timing.AttemptMs);
    }

    void Answered() {
        m_deadline.stop();
        // m_reply is cleared before Delivered or Failed can start another attempt. deleteLater is
        // used because this runs inside the reply's own finished signal and its attributes are
        // still read below.
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // With no HTTP status (refused connection, abort) the code is 0, and the reason falls to
        // errorString; a 503 gives "HTTP 503" and its phrase. A 3xx is not followed and counts as
        // a failure.
        const int code = status.isValid() ? status.toInt() : 0;
        if (!m_timedOut && reply->error() == QNetworkReply::NoError && code >= 200 && code < 300) {
            Delivered();
            return;
        }
        QString reason;
        if (m_timedOut)
            reason = QStringLiteral("нет ответа за %1 с").arg(m_sender.m_timing.AttemptMs / 1000.0);
        else if (code != 0)
            reason = QStringLiteral("ответ HTTP %1 %2")
                         .arg(code)
                         .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                         .trimmed();
        else
            reason = reply->errorString();
        Failed(reason);
    }

    void Delivered() {
        // Recovery is logged only after a logged failure, with the events lost in between, and
        // then both counters reset. The event's name is copied before Next pops it.
        if (m_failing) {
            QString line =
                QStringLiteral("Webhook ") + WebhookForLog(m_url) + QStringLiteral(" снова отвечает");
            if (m_lost > 0)
                line += QStringLiteral(" (не доставлено событий: %1)").arg(m_lost);
            m_sender.m_log(line);
        }
        m_failing = false;
        m_lost = 0;
        const QString event = m_queue.front().Event;
        Next();
        Q_EMIT m_sender.delivered(m_url, event);
    }

    void Failed(const QString& reason) {
        // Only the first failure of a run is logged. With pauses {1000, 2000, 4000} an event gets
        // four attempts, the original and three more after 1, 2 and 4 s. When m_attempt reaches
        // the list's size, the event is given up.
        if (!m_failing)
            m_sender.m_log(QStringLiteral("Webhook ") + WebhookForLog(m_url) +
                           QStringLiteral(" не отвечает: ") + reason);
        m_failing = true;
        const QList<int>& pauses = m_sender.m_timing.RetryPausesMs;
        if (m_attempt < pauses.size()) {
            m_pause.start(pauses.at(m_attempt++));
            return;
        }
        ++m_lost;
        const QString event = m_queue.front().Event;
        Next();
        Q_EMIT m_sender.givenUp(m_url, event, reason);
    }

    // The event in hand is done with: the next one goes.
    void Next() {
        m_queue.pop_front();
        // Each event starts again from the first pause; Attempt does nothing on an empty queue.
        m_attempt = 0;
        Attempt();
    }

    TWebhookSender& m_sender;
    QUrl m_url;
    std::deque<TOutgoing> m_queue;    // the first is under way
    QNetworkReply* m_reply = nullptr; // ours: deleted when answered, or with the target
    QTimer m_deadline;
    QTimer m_pause;
    int m_attempt = 0; // attempts made again for the event in hand
    bool m_timedOut = false;
    bool m_failing = false; // told as not answering
    int m_lost = 0;         // events given up since it was told so
};

TWebhookSender::TWebhookSender(TLog log, QObject* parent)
    : QObject(parent), m_log(std::move(log)), m_network(new QNetworkAccessManager(this)) {
    // A null log becomes one that does nothing, so targets call m_log without checking.
    if (!m_log)
        m_log = [](const QString&) {};
}

TWebhookSender::~TWebhookSender() {
    m_targets.clear(); // before the network object, which owns their requests
}

// A URL still listed keeps its target, with its queue, request and counters; new URLs get fresh
// ones. Old targets left in the moved-from vector die with it, aborting their requests. A URL
// listed twice keeps the old target only for its first entry, because moved-out slots are null and
// skipped.
void TWebhookSender::SetTargets(const QList<QUrl>& urls) {
    std::vector<std::unique_ptr<TTarget>> targets;
    for (const QUrl& url : urls) {
        const auto kept =
            std::find_if(m_targets.begin(), m_targets.end(), [&](const std::unique_ptr<TTarget>& target) {
                return target && target->Url() == url;
            });
        targets.push_back(kept != m_targets.end() ? std::move(*kept) : std::make_unique<TTarget>(*this, url));
    }
    m_targets.swap(targets);
}

QList<QUrl> TWebhookSender::Targets() const {
    QList<QUrl> urls;
    for (const std::unique_ptr<TTarget>& target : m_targets)
        urls << target->Url();
    return urls;
}

void TWebhookSender::Send(const QString& event, const QByteArray& body, const QByteArray& secret) {
    // Computed once per event for all targets; with no targets nothing is queued.
    const QByteArray signature = Signature(body, secret);
    for (const std::unique_ptr<TTarget>& target : m_targets)
        target->Add({event, body, signature});
}

int TWebhookSender::Waiting() const {
    int waiting = 0;
    for (const std::unique_ptr<TTarget>& target : m_targets)
        waiting += target->Waiting();
    return waiting;
}

QByteArray TWebhookSender::Signature(const QByteArray& body, const QByteArray& secret) {
    return QByteArrayLiteral("sha256=") +
           QMessageAuthenticationCode::hash(body, secret, QCryptographicHash::Sha256).toHex();
}
