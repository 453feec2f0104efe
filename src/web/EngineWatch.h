#pragma once

#include "core/engine/PrinterStates.h"
#include "core/engine/QueueView.h"
#include "web/LogRing.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class TPrintEngine;

// What the console knows of the engine between two requests, from the engine's signals as the window
// takes them: the queue and the printers it last reported, the picture in hand, its last log lines
// (time-stamped as they arrive). The engine tells the queue and the printers only while someone
// watches them: the console asks it to (SetPrintersWatched) at start and on every request, since the
// window sets the same flag by its own page.
class TEngineWatch : public QObject {
    Q_OBJECT
public:
    explicit TEngineWatch(TPrintEngine& engine, QObject* parent = nullptr);

    // Keeps the engine reporting the queue and the printers.
    void KeepWatching();

    const QList<TOrderView>& Orders() const { return m_orders; }
    const QList<TPrinterView>& Printers() const { return m_printers; }
    // The picture being printed: its order and file.
    struct TInHand {
        QString Order;
        QString Picture;
    };
    const std::optional<TInHand>& InHand() const { return m_inHand; }
    const TLogRing& Log() const { return m_log; }
    // Pictures waiting in every order.
    int PicturesWaiting() const;
    // The queue as GET /api/v1/queue answers it ({"orders": […]}), made once per queue reported: a
    // queue of thousands of pictures is polled every second or two.
    const QByteArray& QueueBody();

private:
    TPrintEngine& m_engine;
    QList<TOrderView> m_orders;
    QByteArray m_queueBody; // empty: to be made
    QList<TPrinterView> m_printers;
    std::optional<TInHand> m_inHand;
    TLogRing m_log;
};
