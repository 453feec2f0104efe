#pragma once

// The print of one picture as the print step does it (TPrintStep::Print): load, left preview, colour on two
// threads, gamma, right preview, and the page streamed as PWG raster, with the time of each step. Shared
// by the benchmark and its one-shot mode (used for peak memory).

#include <QString>
#include <optional>

// Where a picture's colours come from.
enum class TColourPath {
    // The printer's colour record: its input and output profiles and the gamma (the BMP cases).
    Record,
    // The picture's own embedded profile with the printer's colour switch off: decoded no larger than the
    // page needs, turned upright, converted to sRGB when its profile is not sRGB (the camera cases).
    OwnProfile,
};

struct TPipelineCase {
    QString Picture;    // a picture file
    int Dpi = 300;      // the sheet's resolution
    QString RasterFile; // the PWG raster goes here when not empty
    QString Queue;      // and to this queue of the CUPS scheduler of CUPS_SERVER when not empty
    TColourPath Colour = TColourPath::Record;
    QString InputProfile = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    QString OutputProfile; // empty: built-in sRGB
    float Gamma = 1.2f;
    int Threads = 2;
    // The camera cases: a JPEG picture converted to sRGB while it is decoded (as the print step does),
    // or after it is (the whole picture in a pass of its own).
    bool ConvertWhileDecoding = true;
    // The page across the sheet or along it; unset: as the picture is once decoded (wider than tall:
    // across).
    std::optional<bool> Landscape;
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
    // The picture as decoded (after any shrinking on load) and turned upright.
    int PictureWidth = 0;
    int PictureHeight = 0;
};

// Prints the picture once; throws std::runtime_error (or TPrintError) on failure.
TPipelineTimes RunPipeline(const TPipelineCase& c);
