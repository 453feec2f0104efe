#pragma once

#include "core/files/FolderHandle.h"

#include <QString>
#include <QStringList>
#include <optional>

// The server's own folders below the working folder (Data, Data/Sent, Errors, TestPrint, Data/Archive,
// Data/Reprint), opened as ToPrint's orders are: one folder at a time from the working folder's handle,
// none of them a symbolic link, each on the working folder's file system. Whatever the server deletes
// or writes there goes through such a handle, so a link or a file put in a folder's place is refused
// and never followed.

// Why one of the server's folders cannot be used; the text names the folder and what the operator is
// to do about it.
class TOwnFolderError : public TFolderError {
public:
    TOwnFolderError(const QString& folder, const QString& text);
    // The folder as the working folder names it ("Data/Sent").
    const QString& Folder() const { return m_folder; }

private:
    QString m_folder;
};

namespace OwnFolders {
// The folders the server keeps, as the working folder names them.
QStringList All();
// Opens the folder `relative` ("Data/Sent") below the working folder (Path.Self); with `make`, the
// folders missing on the way are made. Throws TOwnFolderError naming the folder on the way that is a
// link, a file or on another file system, or cannot be opened.
TFolderHandle Open(const QString& relative, bool make);
// The same without making anything: nothing when the folder (or one above it) is not there.
std::optional<TFolderHandle> OpenIfThere(const QString& relative);
// Looks at every folder of All() that is there: empty when each is a real folder of the working
// folder's file system, else the operator's line for the first that is not.
QString Trouble();
} // namespace OwnFolders
