// Starting and stopping the spooler.
#include "app/QarnServer.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>

void TQarnServer::btSpoolStartStopClick() {
    if (!SpoolActive) {
        btSpoolStartStop->setText(QStringLiteral("СТОП"));
        SpoolActive = true;
        StopRequested = false;
        Log(QStringLiteral("РАБОТАЕТ"));
        SetCapt(MainCaption + QStringLiteral(" - ") + QStringLiteral("РАБОТАЕТ"));
        TestEnabled();
        return;
    }

    btSpoolStartStop->setEnabled(false);
    Log(QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
    SetCapt(MainCaption + QStringLiteral(" - ") + QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
    btSpoolStartStop->setText(QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
    SpoolActive = false;
    WorkerPassDone = false;
    // Wait for the worker to finish the picture in hand; its synchronised calls keep running
    // meanwhile, and a stop asked for from inside one of them ends the wait at once.
    while (!WorkerPassDone && !StopRequested && WorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(25);
    }
    lbStatus->setText(QStringLiteral("ОТКЛЮЧЕН"));
    btSpoolStartStop->setText(QStringLiteral("СТАРТ"));
    SpoolActive = false;
    SetCapt(MainCaption + QStringLiteral(" - ") + QStringLiteral("ОСТАНОВЛЕН"));
    Log(QStringLiteral("ОСТАНОВЛЕН"));
    TestEnabled();
}

void TQarnServer::StopSpool() {
    if (!SpoolActive)
        return;
    StopRequested = true;
    btSpoolStartStopClick();
}
