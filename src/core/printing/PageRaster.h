#pragma once

#include "core/printing/PrintSystem.h"

#include <QImage>

// Streams a rendered page into a job's sheet. The page image is the whole page in its own orientation
// (PHYSICALWIDTH x PHYSICALHEIGHT of the printer's device caps). A portrait page goes to the sheet as
// it is. A landscape page is turned 90 degrees counter-clockwise onto the portrait sheet: the page's
// top edge lies on the sheet's left edge, its top-left corner in the sheet's bottom-left corner, so
// page pixel (x, y) is sheet pixel (y, sheetHeight - 1 - x). TPrinter::CapsFor places the margins by
// the same rule.
//
// The sink's size decides: page pixels outside the sheet are left out and sheet pixels the page does
// not cover are white. Alpha is ignored. Throws TPrintError for a null page and whatever the sink
// throws.
void WritePageImage(IPageSink& sink, const QImage& page, bool landscape);
