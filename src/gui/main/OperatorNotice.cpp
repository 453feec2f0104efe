// Telling the operator what he must hear of when nobody watches the window: a stop on an error and a
// wait for a printer go to the tray and to the window's title; the text of every error box goes to
// the log.
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace {
// The status word of a pass that found only pictures whose printers cannot take them now.
const QString kWaitWord = QStringLiteral("ОЖИДАНИЕ ПРИНТЕРА");
// The most lines of a pass a notice repeats.
constexpr int kNoticeLines = 3;
constexpr int kNoticeMs = 15000;
} // namespace

void TMainWindow::ConnectNotify() {
    SetErrorBoxLog([window = QPointer<TMainWindow>(this)](const QString& text) {
        if (window)
            window->Log(text);
    });

    // The lines of the worker's pass in hand: a pass ends with its status word, a stop or a wait is
    // told with the lines that led to it.
    connect(this, &TMainWindow::logged, this, [this](const QString& text) {
        m_passLines << text;
        while (m_passLines.size() > kNoticeLines)
            m_passLines.removeFirst();
    });
    connect(Engine.get(), &TPrintEngine::statusWord, this, [this](const QString& word) {
        if (!Engine->SpoolActive)
            return; // a word that arrives after a stop is no longer true
        const bool waiting = word == kWaitWord;
        if (waiting && !m_waitNotified) {
            m_waitNotified = true;
            // The printers that cannot take pictures, each with its problem ("Photo_Alpha: нет бумаги").
            QStringList printers;
            for (const TPrinterView& printer : std::as_const(m_printerViews))
                if (!printer.Usable)
                    printers << printer.Name + QStringLiteral(": ") + printer.State;
            NotifyOperator(QStringLiteral("Печать ждёт готового принтера"),
                           (printers.isEmpty() ? m_passLines : printers).join(QLatin1Char('\n')));
        } else if (!waiting && m_waitNotified) {
            m_waitNotified = false;
        }
        m_passLines.clear();
    });

    // A stop asked by a step (not by the operator) is a stop on an error; its reason is what the step
    // logged before it.
    connect(Engine.get(), &TPrintEngine::stateChanged, this, [this](TPrintEngine::TState state) {
        switch (state) {
        case TPrintEngine::TState::Running:
            m_passLines.clear();
            m_waitNotified = false;
            break;
        case TPrintEngine::TState::Stopping:
            m_waitNotified = false;
            m_errorStop.clear();
            if (Engine->StopRequested && !m_operatorStop)
                m_errorStop = m_passLines.isEmpty() ? QStringList{QStringLiteral("Подробности в журнале.")}
                                                    : m_passLines;
            break;
        case TPrintEngine::TState::Stopped:
            if (!m_errorStop.isEmpty()) {
                NotifyOperator(QStringLiteral("Печать остановлена из-за ошибки"),
                               m_errorStop.join(QLatin1Char('\n')));
                m_errorStop.clear();
            }
            m_passLines.clear();
            break;
        }
    });
}

void TMainWindow::NotifyOperator(const QString& title, const QString& text) {
    if (TI && TI->isVisible() && QSystemTrayIcon::supportsMessages())
        TI->showMessage(title, text, QSystemTrayIcon::Warning, kNoticeMs);
    Q_EMIT operatorNotified(title, text);
}
