#pragma once

#include "core/files/FolderHandle.h"

#include <QString>

// A printed picture leaves its order at once, but waits in Data/Sent/<folder>/ with its settings file
// until the printing system reports its jobs printed: a job the system loses or a printer gives up
// can then go out again.

// Data/Sent/<folder>/ of that data folder.
QString SentFolderPath(const QString& dataDir, const QString& folder);

// What moving a picture with its settings file gave.
enum class TMoveResult {
    Done,
    PictureStays, // the picture could not be moved (nothing moved)
    SettingsStay  // the picture moved, its settings file (or a missing one) did not
};

// Moves the picture and its settings file into the folder (made when missing) under their own names:
// a rename, or across file systems a copy and a delete. A file of the same name in the folder is
// never replaced.
TMoveResult MovePictureFiles(const QString& picture, const QString& settings, const QString& folder);
// The same for the picture and settings file named in an open folder (an empty settings name: none).
TMoveResult MovePictureFiles(const TFolderHandle& from, const QString& picture, const QString& settings,
                             const QString& folder);
// The same into an open folder.
TMoveResult MovePictureFiles(const TFolderHandle& from, const QString& picture, const QString& settings,
                             const TFolderHandle& target);

// The folder Data/Sent/<folder>/ of the working folder, opened as the server's own folders are
// (OwnFolders): made when missing with `make`. Throws TFolderError (TOwnFolderError when Data/Sent is
// what is wrong).
TFolderHandle SentFolder(const QString& folder, bool make);

// What putting a waiting picture back into its order gave.
enum class TRestoreResult {
    Done,
    NameTaken, // the order holds a file of that name again: the picture waits
    Failed
};

// Moves a waiting picture of the folder and its settings file back into the order folder (made when
// missing; a link in its place is not followed: the picture then waits) to be printed again; with copies
// above 0 its settings ask for that many. Its modification time becomes now: for the journal it is a new
// picture, whatever rows the old one has.
TRestoreResult RestoreSentPicture(const QString& folder, const QString& pictureName, const QString& orderDir,
                                  int copies);
// The same from an open folder.
TRestoreResult RestoreSentPicture(const TFolderHandle& from, const QString& pictureName,
                                  const QString& orderDir, int copies);
