#pragma once

#include "core/alerts/AlertEvent.h"
#include "core/alerts/AlertSettings.h"
#include "core/alerts/PrinterAlerts.h"
#include "core/alerts/WebhookSender.h"
#include "core/engine/PrinterStates.h"
#include "core/engine/ServerState.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class TPrintEngine;

// The engine's news for the operator's webhooks: a stop on an error, a wait for a printer begun and
// ended, a printer that needs the operator and one back to normal, media running low, an order
// finished, a picture moved to Errors/. It takes the engine's signals queued, on its own thread (the
// thread that made it, with an event loop), turns them into events and hands them to its sender, so
// that neither the worker nor the window ever waits for a receiver. The sender's lines go to the log
// it is given; the secret is read from its file for every event (a new one takes effect at once).
class TAlertNotifier : public QObject {
    Q_OBJECT

public:
    using TLog = std::function<void(const QString&)>;

    TAlertNotifier(TPrintEngine& engine, const TAlertSettings& settings, TLog log, QObject* parent = nullptr);

    // The URLs and the secret's file from now on; what is refused in them is logged.
    void SetSettings(const TAlertSettings& settings);
    const TAlertSettings& Settings() const { return m_settings; }
    // Sends the event to every URL (nothing without URLs).
    void Notify(const TAlertEvent& event);
    TWebhookSender& Sender() { return m_sender; }

private:
    void ServerStateChanged(TServerState state);
    void PrintersChanged(const QList<TPrinterView>& printers);

    TPrintEngine& m_engine;
    TAlertSettings m_settings;
    TLog m_log;
    TWebhookSender m_sender;
    TPrinterAlerts m_printers;
    TServerState m_state;
    QString m_server;        // this machine's name, in every event
    QString m_secretTrouble; // why the secret could not be had, logged once while it lasts
};
