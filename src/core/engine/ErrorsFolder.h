#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The Errors folder beside ToPrint: pictures that could not be printed, in a folder per order, each
// with a note of why beside it (<picture>.reason.txt). The operator looks at them, puts one back into
// its order in ToPrint, or deletes it. Everything is reached through folder handles (Errors itself as
// the server's own folders are, OwnFolders): a link put in place of a folder or file is never followed.
// Nothing in it is ever replaced: a picture whose name is taken there comes in as "1 (2).bmp", "1 (3).bmp",
// … with its settings file and its note named alike.
struct TErrorPicture {
    QString Order;
    QString Picture;
    QString Reason;  // the note beside it; empty when there is none
    QDateTime Moved; // when it came into Errors/ (its settings file's or its own change time)
    bool operator==(const TErrorPicture&) const = default;
};

class TFolderHandle;

// Where a picture moved into Errors/ went.
struct TErrorsPlacement {
    QString Name;               // the name it got there; empty when it stayed where it was
    bool ReasonWritten = false; // the note of why is beside it
};

namespace ErrorsFolder {
// "<working folder>/Errors/".
QString Path();
// The name the picture gets in a folder of Errors/ where `attempt` names were taken: its own first,
// then "<name> (2).<extension>", "(3)", …
QString NameFor(const QString& picture, int attempt);
// Moves the picture and its settings file (empty: none) of the open folder into Errors/<order>/ (made
// when missing) under the first name of NameFor that is free there with its settings file and note
// (the settings file then named "<that name>.ini"), never replacing a file, even one that came
// meanwhile; then writes the note of why beside it. Throws TOwnFolderError when Errors is a link or a
// file.
TErrorsPlacement MoveIn(const TFolderHandle& from, const QString& order, const QString& picture,
                        const QString& settings, const QString& reason);
// Writes the note of why beside a picture moved to Errors/<order>/; false when it cannot be written.
bool WriteReason(const QString& order, const QString& picture, const QString& reason);
// Every picture in Errors/, by order and name. Folders and files that cannot be read are left out.
QList<TErrorPicture> List();
// Puts the picture with its settings file back into ToPrint/<order>/ (made when gone) under the name it
// has in Errors/, and drops its note. Throws std::runtime_error with the operator's reason when it
// cannot (a file of that name is in the order: nothing is replaced).
void Return(const QString& order, const QString& picture);
// Deletes the picture, its settings file and its note; the order's folder goes when it is empty.
// Throws std::runtime_error with the reason when the picture stays.
void Delete(const QString& order, const QString& picture);
} // namespace ErrorsFolder
