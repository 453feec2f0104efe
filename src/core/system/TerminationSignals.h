#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as an event of the program's event loop. The handler only writes the
// signal's number into a pipe; the loop reads it and emits terminationRequested, so the program ends
// in order from its own thread and never does work inside a signal handler. SIGUSR1, SIGUSR2 and
// SIGALRM, which would end the process by default, take the same road and are only told
// (strayReceived): the server goes on. One object at a time; the earlier handlers come back when it
// goes.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);
    // A signal that ends nothing arrived; the line for the log names it.
    void strayReceived(const QString& line);

private:
    void ReadPipe();

    QSocketNotifier* m_notifier = nullptr;
};
