#pragma once

#include "core/colour/RenderingIntents.h"
#include "core/pictures/PictureError.h"

#include <QSize>

// What the print engine takes from whoever runs it, as one plain value: handed over at start and
// again whenever it changes. The worker copies it when it chooses a picture and when it prints it.
struct TEngineSettings {
    // Pictures are shown as pages ("Без печати") instead of printed; taken when a picture is chosen.
    bool TestPrint = false;
    // A picture that cannot be printed for a reason of its own (it cannot be decoded, it names a format
    // that does not exist) is moved with its settings file to Errors/<order>/ beside ToPrint and the
    // queue goes on, instead of the spooler stopping.
    bool ContinueOnFileError = false;
    // Printed pictures are kept in Data/Archive/ for that many days (0: deleted at once) while the
    // archive stays within that many bytes (the oldest days go first).
    int KeepPrintedDays = 7;
    qint64 ArchiveCapBytes = 10LL * 1024 * 1024 * 1024;
    // The colour engine's rendering intents (the colour record's Method indexes them).
    TRenderingIntents Intents;
    // Pictures above these limits are not read (TAppSettings::MaxPicturePixels).
    TPictureLimits PictureLimits;
    // A picture shorter than its header says is waited for while the server saw it change less than
    // this long ago (its writer may have paused); then it is broken. Other pictures go on meanwhile.
    qint64 StillWritingMs = kStillWritingSeconds * 1000;
    // The sizes of the two preview controls; an empty size: that preview is not drawn.
    QSize LeftPreview;
    QSize RightPreview;
};
