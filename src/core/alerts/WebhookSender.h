#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;

// Delivery of events to the webhooks: a JSON POST to every URL with the event's name (X-Qarn-Event) and
// its signature (X-Qarn-Signature: sha256=<hex HMAC-SHA256 of the body, keyed with the shared secret>),
// on the event loop of this object's thread, which never waits for a receiver. Each URL takes its events
// one after the other, in the order they came. An attempt without an answer in its time, one that cannot
// connect, or one answered with anything but 2xx is made again after each pause (1, 2 and 4 s), then the
// event is given up. That a URL fails is logged once for as long as it fails, and once that it answers
// again (with how many events it missed meanwhile).
class TWebhookSender : public QObject {
    Q_OBJECT

public:
    using TLog = std::function<void(const QString&)>;
    struct TTiming {
        int AttemptMs = 5000;                          // an attempt gives up after this
        QList<int> RetryPausesMs = {1000, 2000, 4000}; // the pause before each attempt made again
    };
    // Events waiting for one URL at most (a URL that fails for hours): the oldest is given up first.
    static constexpr int kQueueLimit = 1000;

    explicit TWebhookSender(TLog log, QObject* parent = nullptr);
    ~TWebhookSender() override;

    void SetTiming(const TTiming& timing) { m_timing = timing; }
    const TTiming& Timing() const { return m_timing; }
    // The URLs events go to from now on; a URL no longer listed loses what waited for it.
    void SetTargets(const QList<QUrl>& urls);
    QList<QUrl> Targets() const;
    // Queues the event for every URL: its name, its body, signed with that secret.
    void Send(const QString& event, const QByteArray& body, const QByteArray& secret);
    // The events not yet delivered nor given up, over all URLs.
    int Waiting() const;

    // The X-Qarn-Signature value of a body: "sha256=" and the HMAC-SHA256 in lower-case hexadecimal.
    static QByteArray Signature(const QByteArray& body, const QByteArray& secret);

Q_SIGNALS:
    // The URL answered the event with 2xx.
    void delivered(const QUrl& url, const QString& event);
    // The last attempt for the event failed for that reason (or it was pushed out of a full queue).
    void givenUp(const QUrl& url, const QString& event, const QString& reason);

private:
    class TTarget;

    TLog m_log;
    TTiming m_timing;
    QNetworkAccessManager* m_network;
    std::vector<std::unique_ptr<TTarget>> m_targets;
};
