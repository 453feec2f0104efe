#pragma once

#include <QString>

class TFolderHandle;

// Deletes what the folder holds and, with removeRoot, the folder itself.
// - A folder that does not exist, is a symbolic link or cannot be listed: false, nothing changes.
// - Sub-folders whose name begins with "." are left in place (so their parent cannot be removed).
// - resetAttributes makes each entry writable by its owner before it is deleted (read-only files go too).
// - A symbolic link is never followed: the link itself is removed, never what it points to.
// - A sub-folder on another file system (something mounted there) is left in place, never entered.
// - stopOnError ends at the first entry that cannot be deleted and returns false at once.
// The result reflects the last entry handled and, with removeRoot, whether the folder is gone.
bool DeleteDirTree(const QString& dir, bool resetAttributes, bool stopOnError, bool removeRoot);
// The same for the folder `name` directly inside the open folder `parent`, reached through the handle:
// no link on the path above it can lead the deletion elsewhere. The folder must be on the parent's file
// system.
bool DeleteDirTree(const TFolderHandle& parent, const QString& name, bool resetAttributes, bool stopOnError,
                   bool removeRoot);

// Deletes one file (a link itself, never its target); false when it could not be deleted.
bool DeleteFile(const QString& path);
