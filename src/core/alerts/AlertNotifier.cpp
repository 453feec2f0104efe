// The engine's signals turned into webhook events.
#include "core/alerts/AlertNotifier.h"

#include "core/alerts/WebhookSecret.h"
#include "core/engine/PrintEngine.h"

#include <QSysInfo>
#include <exception>

TAlertNotifier::TAlertNotifier(TPrintEngine& engine, const TAlertSettings& settings, TLog log,
                               QObject* parent)
    : QObject(parent), m_engine(engine), m_log(log ? std::move(log) : TLog([](const QString&) {})),
      m_sender(m_log), m_state(engine.State()), m_server(QSysInfo::machineHostName()) {
    // Goes through SetSettings so that refused entries are logged and the sender gets its targets,
    // exactly as on a later change.
    SetSettings(settings);
    // Queued: the worker sends most of these, and goes on at once.
    connect(&engine, &TPrintEngine::serverStateChanged, this, &TAlertNotifier::ServerStateChanged,
            Qt::QueuedConnection);
    connect(&engine, &TPrintEngine::printerStatesChanged, this, &TAlertNotifier::PrintersChanged,
            Qt::QueuedConnection);
    connect(
        &engine, &TPrintEngine::orderFinished, this,
        [this](const QString& order) { Notify(OrderFinishedEvent(order)); }, Qt::QueuedConnection);
    connect(
        &engine, &TPrintEngine::pictureMovedToErrors, this,
        [this](const QString& order, const QString& picture, const QString& reason) {
            Notify(PictureToErrorsEvent(order, picture, reason));
        },
        Qt::QueuedConnection);
}

void TAlertNotifier::SetSettings(const TAlertSettings& settings) {
    m_settings = settings;
    for (const QString& refused : settings.Refused)
        m_log(QStringLiteral("Webhook не принят (нужен адрес http или https): ") +
              WebhookForLog(QUrl(refused)));
    m_sender.SetTargets(settings.Webhooks);
}

void TAlertNotifier::Notify(const TAlertEvent& event) {
    // With no URLs nothing is sent, and the secret file is not even read or created.
    if (m_settings.Webhooks.isEmpty())
        return;
    QByteArray secret;
    try {
        secret = TWebhookSecret(m_settings.SecretFile).ReadOrCreate();
    } catch (const std::exception& error) {
        const QString trouble = QString::fromUtf8(error.what());
        // A repeated failure is logged only once. A different failure is logged anew, and a
        // success clears the remembered text so that a later failure is logged again.
        if (trouble != m_secretTrouble)
            m_log(QStringLiteral("Оповещения не отправлены: ") + trouble);
        m_secretTrouble = trouble;
        return;
    }
    m_secretTrouble.clear();
    m_sender.Send(AlertKindName(event.Kind), event.Body(m_server), secret);
}

void TAlertNotifier::ServerStateChanged(TServerState state) {
    // The new state is stored before the comparison, so m_state follows the engine even when
    // nothing is sent.
    const TServerState was = m_state;
    m_state = state;
    if (state == was)
        return;
    // These are separate checks. A move straight from WaitingForPrinter to StoppedByError sends
    // the wait-ended event and then the error-stop event.
    if (was == TServerState::WaitingForPrinter)
        Notify(PrinterWaitEvent(false, state));
    if (state == TServerState::WaitingForPrinter)
        Notify(PrinterWaitEvent(true, state));
    if (state == TServerState::StoppedByError)
        Notify(ErrorStopEvent(m_engine.ErrorStop()));
}

void TAlertNotifier::PrintersChanged(const QList<TPrinterView>& printers) {
    // The events that m_printers returns for this list are sent one by one, in the order it gives
    // them.
    for (const TAlertEvent& event : m_printers.Update(printers))
        Notify(event);
}
