#pragma once

// The print of one picture as the print worker does it (TPrintWorker::PrintPicture): load, left preview,
// colour transform on two threads, gamma, right preview, and the page streamed as PWG raster, with the time
// of each step. Shared by the benchmark and its one-shot mode (used for peak memory).

#include <QString>

struct TPipelineCase {
    QString Picture;    // a BMP file
    int Dpi = 300;      // the sheet's resolution
    QString RasterFile; // the PWG raster goes here when not empty
    QString Queue;      // and to this queue of the CUPS scheduler of CUPS_SERVER when not empty
    QString InputProfile = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    QString OutputProfile; // empty: built-in sRGB
    float Gamma = 1.2f;
    int Threads = 2;
};

struct TPipelineTimes {
    double LoadMs = 0;
    double LeftPreviewMs = 0;
    double ColourMs = 0;
    double GammaMs = 0;
    double RightPreviewMs = 0;
    double RenderMs = 0; // the page rendered and streamed, the job finished
    double TotalMs = 0;
    int SheetWidth = 0;
    int SheetHeight = 0;
};

// Prints the picture once; throws std::runtime_error (or TPrintError) on failure.
TPipelineTimes RunPipeline(const TPipelineCase& c);

// Writes a 24-bit BMP of a photo-like pattern (smooth gradients, soft shapes, fine texture and noise).
// Returns false when the file cannot be written.
bool WriteTestPicture(const QString& path, int width, int height);
