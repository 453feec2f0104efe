#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The server's state as the operator is told it, in one set of words wherever it shows (status bar,
// title, tray, console).
enum class TServerState {
    Running,           // printing, or ready to print what comes
    WaitingForPrinter, // pictures wait for a printer of their format
    WaitingForFolder,  // one of the server's own folders is a link or a file: nothing is written there
    Stopped,           // stopped by the operator
    StoppedByError     // stopped because a step could not go on
};

Q_DECLARE_METATYPE(TServerState)

QString ServerStateWord(TServerState state);

// What an error stop was about: the picture it happened on (when one) and the lines that told why;
// JournalFault when the print journal cannot be used (the operator may start a new one).
struct TErrorStop {
    QString Order;
    QString File;
    QStringList Lines;
    bool JournalFault = false;
    bool operator==(const TErrorStop&) const = default;
};
