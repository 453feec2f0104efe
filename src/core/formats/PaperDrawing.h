#pragma once

#include "core/printing/Printer.h"

#include <QRect>
#include <QSize>
#include <QString>

// The format page's drawing of the selected printer's paper: its labels and three rectangles to scale
// in the panel: the paper (in the proportions of the printable page), the printable area (the physical
// paper size moved by the physical offsets) and the format.
struct TPaperDrawing {
    QString Width; // "210 мм"
    QString Height;
    QString Orientation; // "Альбомная" / "Книжная"
    QString PrintWidth;
    QString PrintHeight;
    QRect Paper;
    QRect Print;
    QRect Format;
};

// Empty (Width empty) when the caps describe no usable page.
TPaperDrawing ComputePaperDrawing(const TDeviceCaps& caps, QSize panel, float formatWidthMM,
                                  float formatHeightMM);
