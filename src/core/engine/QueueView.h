#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// The queue as the operator sees it: each order waiting in ToPrint with its progress in this run, and
// each picture of it with the reason it waits, when it waits.
struct TPictureView {
    QString Name;
    int Copies = 0;
    QString Waiting; // why it cannot go out now; empty when it can

    bool operator==(const TPictureView&) const = default;
};

struct TOrderView {
    QString Name;
    bool InHand = false;  // the order being printed
    QString Error;        // why printing stopped on it (an error stop); empty otherwise
    bool Held = false;    // held back by the operator
    bool Express = false; // to be printed before the others
    int PicturesDone = 0; // pictures of it finished in this run
    int PicturesTotal = 0;
    int CopiesDone = 0;
    int CopiesTotal = 0;
    QList<TPictureView> Pictures; // those still in the order

    bool operator==(const TOrderView&) const = default;
};

Q_DECLARE_METATYPE(QList<TOrderView>)

// The reasons a picture waits, as the queue page shows them.
namespace QueueWaiting {
inline QString NoSettings() {
    return QStringLiteral("нет файла параметров");
}
inline QString NoFormat() {
    return QStringLiteral("формат не найден");
}
inline QString NoCopies() {
    return QStringLiteral("не указано количество копий");
}
inline QString StillWritten() {
    return QStringLiteral("файл ещё пишется");
}
inline QString NoPrinter() {
    return QStringLiteral("нет готового принтера");
}
inline QString SettingsUnreadable() {
    return QStringLiteral("файл параметров не читается");
}
inline QString Unprintable() {
    return QStringLiteral("не может быть напечатан");
}
} // namespace QueueWaiting
