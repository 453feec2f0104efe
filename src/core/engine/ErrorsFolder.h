#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The Errors folder beside ToPrint: pictures that could not be printed, in a folder per order, each
// with a note of why beside it (<picture>.reason.txt). The operator looks at them, puts one back into
// its order in ToPrint, or deletes it. Everything is reached through folder handles: a link put in
// place of a folder or file is never followed.
struct TErrorPicture {
    QString Order;
    QString Picture;
    QString Reason;  // the note beside it; empty when there is none
    QDateTime Moved; // when it came into Errors/ (its settings file's or its own change time)
    bool operator==(const TErrorPicture&) const = default;
};

namespace ErrorsFolder {
// "<working folder>/Errors/".
QString Path();
// Writes the note of why beside a picture moved to Errors/<order>/; false when it cannot be written.
bool WriteReason(const QString& order, const QString& picture, const QString& reason);
// Every picture in Errors/, by order and name. Folders and files that cannot be read are left out.
QList<TErrorPicture> List();
// Puts the picture with its settings file back into ToPrint/<order>/ (made when gone) and drops its
// note. Throws std::runtime_error with the operator's reason when it cannot (a picture of that name
// waits there already: nothing is replaced).
void Return(const QString& order, const QString& picture);
// Deletes the picture, its settings file and its note; the order's folder goes when it is empty.
// Throws std::runtime_error with the reason when the picture stays.
void Delete(const QString& order, const QString& picture);
} // namespace ErrorsFolder
