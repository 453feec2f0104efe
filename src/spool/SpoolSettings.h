#pragma once

#include "colour/RenderingIntents.h"

#include <QSize>

// What the print engine takes from whoever runs it, as one plain value: handed over at start and
// again whenever it changes. The worker copies it when it chooses a picture and when it prints it.
struct TSpoolSettings {
    // Pictures are shown as pages ("Без печати") instead of printed; taken when a picture is chosen.
    bool TestPrint = false;
    // The colour engine's rendering intents (the colour record's Method indexes them).
    TRenderingIntents Intents;
    // The sizes of the two preview controls; an empty size: that preview is not drawn.
    QSize LeftPreview;
    QSize RightPreview;
};
