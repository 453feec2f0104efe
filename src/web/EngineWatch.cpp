/*
 * Keeps the console's copy of the engine's state, fed only by the engine's signals: the orders,
 * the printers, the picture in hand and the log lines. The queue's JSON body is built on demand
 * and cached until the next queue signal. Handlers read from here rather than asking the engine.
 */
#include "web/EngineWatch.h"

#include "core/engine/PrintEngine.h"
#include "core/system/EventLog.h"
#include "web/ViewJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

TEngineWatch::TEngineWatch(TPrintEngine& engine, QObject* parent) : QObject(parent), m_engine(engine) {
    connect(&engine, &TPrintEngine::queueViewChanged, this, [this](const QList<TOrderView>& orders) {
        m_orders = orders;
        // Dropping the cached body makes the next QueueBody rebuild it from these orders.
        m_queueBody.clear();
    });
    connect(&engine, &TPrintEngine::printerStatesChanged, this,
            [this](const QList<TPrinterView>& printers) { m_printers = printers; });
    connect(&engine, &TPrintEngine::pictureInHand, this,
            [this](const QString& order, const QString& picture) {
                m_inHand = TInHand{order, picture};
            });
    connect(&engine, &TPrintEngine::pictureCleared, this, [this] { m_inHand.reset(); });
    connect(&engine, &TPrintEngine::logLine, this,
            [this](const QString& text) { m_log.Add(FormatLogLine(QDateTime::currentDateTime(), text)); });
    KeepWatching();
}

void TEngineWatch::KeepWatching() {
    // Asks the engine to watch printers, so that printerStatesChanged keeps arriving.
    m_engine.SetPrintersWatched(true);
}

const QByteArray& TEngineWatch::QueueBody() {
    // Empty means not yet built. An empty queue still gives {"orders":[]}, which is not empty, so
    // that result is cached too.
    if (m_queueBody.isEmpty()) {
        QJsonArray orders;
        for (const TOrderView& order : std::as_const(m_orders))
            orders.append(ViewJson::Order(order));
        m_queueBody =
            QJsonDocument(QJsonObject{{QStringLiteral("orders"), orders}}).toJson(QJsonDocument::Compact);
    }
    return m_queueBody;
}

int TEngineWatch::PicturesWaiting() const {
    int waiting = 0;
    // Counts the pictures of every order, so two orders with 3 and 2 pictures give 5.
    for (const TOrderView& order : m_orders)
        waiting += int(order.Pictures.size());
    return waiting;
}
