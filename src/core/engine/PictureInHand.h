#pragma once

#include "core/colour/ColourSettings.h"
#include "core/engine/EngineSettings.h"
#include "core/files/FolderHandle.h"
#include "core/journal/PrintJournal.h"

#include <QList>
#include <QString>

// A printer's position corrections, in millimetres: the picture moved right and down, and the area it
// fills made narrower and shorter.
struct TPageCorrections {
    double ShiftX = 0;
    double ShiftY = 0;
    double ShiftW = 0;
    double ShiftH = 0;
};

// The picture the engine has in hand, as one value that goes from the order queue (which chose it) to
// the printer turn (which adds the printer's corrections and colour), the print step and the clean-up.
struct TPictureInHand {
    QString Order; // the order folder's name in ToPrint
    QString File;  // the picture's file name in it
    // The order's folder as it was chosen from, and the name of the picture's settings file in it
    // (empty: none): everything of the picture is read and removed through that folder.
    TFolderHandle OrderFolder;
    QString SettingsName;
    // The picture file as it was opened for printing (its journal identity).
    TPictureIdentity Identity;
    // Shown as a page instead of printed: the engine's test mode when the picture was chosen.
    bool TestMode = false;

    // Of the printer chosen for it: its corrections, colour switch and colour settings.
    TPageCorrections Corrections;
    bool ColourEnabled = false;
    TColourSettings Colour;
    // The engine's settings as they stood when the printer was chosen.
    TEngineSettings Settings;

    // "order/picture", as the log names it.
    QString Job() const { return Order + QLatin1Char('/') + File; }
};

// The jobs a picture went out as: their journal rows and the copies they asked for.
struct TSentJobs {
    QList<qint64> Rows;
    int Copies = 0;
};
