#pragma once

#include "core/printing/PrintSystem.h"
#include "core/printing/Printer.h"

#include <QImage>
#include <QRect>

// Drawing a picture, scaled with the bicubic resampler, onto the printer's sheet or onto an image.

// Streams one sheet into the sink, from the top band of bandRows rows down: white, with the picture
// scaled into pageRect. pageRect is relative to the printable region's origin, so on the page it sits at
// (PhysicalOffsetX + x, PhysicalOffsetY + y); whatever lies outside the printable region or the sheet is
// cut. A landscape page is turned onto the portrait sheet as WritePageImage does (page pixel (x, y) is
// sheet pixel (y, sheetHeight - 1 - x)). Only a few bands of the sheet are held at a time (two
// threads draw bands while the sink takes the ones before them on a thread of its own: the sink is
// called from that thread, one call at a time, in order), and the picture is never scaled as a whole. Throws
// whatever the sink throws.
void RenderPage(const QImage& picture, const QRect& pageRect, const TDeviceCaps& caps, IPageSink& sink,
                int bandRows = 64);

// Draws the picture scaled into target on the canvas, clipped to the canvas. Pixels with alpha are laid
// onto white. Canvases of RGB888, RGB32, ARGB32 and ARGB32_Premultiplied are written directly; others
// through QPainter.
void DrawScaled(QImage& canvas, const QImage& picture, const QRect& target);

// DrawScaled for the small previews of the main window: a picture at least twice the target's size is
// first reduced by a whole factor (averages of pixel runs of a few of its rows), then drawn with the
// bicubic resampler. Close to DrawScaled but much cheaper; never used for what is printed.
void DrawPreview(QImage& canvas, const QImage& picture, const QRect& target);
