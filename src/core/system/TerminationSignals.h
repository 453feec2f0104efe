#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as an event of the program's event loop. The handler only writes the
// signal's number into a pipe; the loop reads it and emits terminationRequested, so the program ends
// in order from its own thread and never does work inside a signal handler. One object at a time; the
// earlier handlers come back when it goes.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    void ReadPipe();

    QSocketNotifier* m_notifier = nullptr;
};
