#pragma once

#include <QString>
#include <functional>

class TFolderHandle;

// Pictures waiting in a folder of Data/Sent/ that no journal row explains (the journal was started
// anew, or lost its rows): whether they printed is not known, so they are never deleted and never
// printed again by themselves. They go to Errors/<order>/ with a note of why, for the operator to look
// at. The order is not known without a row: the folder in Errors/ is named after the one in Data/Sent/.

// The note beside each such picture in Errors/.
QString UnexplainedReason();
// The folder of Errors/ for the pictures of that folder of Data/Sent/.
QString UnexplainedOrder(const QString& sentFolder);

// Moves every picture of the open folder of Data/Sent/ (with its settings file) to Errors/<order>/,
// never over a file there (ErrorsFolder::MoveIn), with the note; moved(order, name in Errors/) is
// called for each. Returns the pictures that could not be moved (they stay where they are). Throws
// TOwnFolderError when Errors is a link or a file.
QStringList MoveUnexplainedPictures(const TFolderHandle& waiting, const QString& sentFolder,
                                    const std::function<void(const QString&, const QString&)>& moved);
