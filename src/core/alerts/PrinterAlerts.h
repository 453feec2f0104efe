#pragma once

#include "core/alerts/AlertEvent.h"
#include "core/engine/PrinterStates.h"

#include <QHash>
#include <QList>
#include <QString>

// What the printers' views tell the operator's webhooks, compared with the last views: a printer that
// needs the operator (paper or ribbon out, a jam, a door open, offline), or needs him for another of
// these reasons; one that takes pictures again after that; one whose media turned low. A printer seen
// for the first time in such a state is told of too; one that left the list is forgotten.
class TPrinterAlerts {
public:
    // The events of these views since the last ones, printer by printer in the views' order.
    QList<TAlertEvent> Update(const QList<TPrinterView>& printers);

    // Whether the state word is one the operator must act on.
    static bool NeedsAttention(const QString& state);

private:
    struct TSeen {
        QString Attention; // the word of the state told, while no return was seen
        bool Low = false;
    };
    QHash<QString, TSeen> m_seen; // printer -> what was told of it
};
