#include "spool/QueueScan.h"

// Placeholder until the scan lands.
QStringList ListOrderFolders(const QString&) { return {}; }
QStringList ListPictures(const QString&) { return {}; }
QString FindPictureSettingsFile(const QString&, const QString&) { return {}; }
TPictureSettings ReadPictureSettings(const QString&, const QString&) { return {}; }
TStabilityTracker::TStabilityTracker(Clock clock) : m_clock(std::move(clock)) {}
bool TStabilityTracker::IsStable(const QString&) { return false; }
bool IsOpenForWriting(const QString&) { return true; }
