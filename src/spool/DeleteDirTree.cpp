#include "spool/DeleteDirTree.h"

// Placeholder until the deletion lands: deletes nothing.
bool DeleteDirTree(const QString&, bool, bool, bool) { return false; }
