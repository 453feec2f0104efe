#pragma once

// What the private scheduler of the "cups" test fixture recorded of jobs: their attributes and the
// spooled documents, byte for byte as sent. Failures come back as empty results with a reason.
#include <QList>
#include <QString>
#include <cups/raster.h>
#include <optional>
#include <ostream>
#include <vector>

// The fixture's spool folder (QARN_CUPS_SPOOL); empty outside the fixture.
QString CupsSpoolDir();

struct TCupsJobInfo {
    int Id = 0;
    int State = 0;
    QString Printer;
    QString Name;
    int Copies = 0;
    QString Media;
    QString MediaType;
    QString PrintQuality;
    QString Format;
};

// The scheduler's answer to Get-Job-Attributes of the job (the caller deletes it; null without one).
ipp_t* GetJobAttributes(int id);
std::optional<TCupsJobInfo> ReadJob(int id, QString* error = nullptr);
// Waits (at most 30 s) until the job has ended, and gives its record.
std::optional<TCupsJobInfo> WaitForJobEnd(int id, QString* error = nullptr);
// Every job of the scheduler whose name starts with the prefix, oldest first.
QList<TCupsJobInfo> JobsNamed(const QString& prefix);

// A spooled PWG raster document: its page headers and the first page's pixels (packed rows).
struct TSpooledDocument {
    std::vector<cups_page_header2_t> Headers;
    std::vector<unsigned char> Pixels;
    int Width() const { return Headers.empty() ? 0 : int(Headers.front().cupsWidth); }
    int Height() const { return Headers.empty() ? 0 : int(Headers.front().cupsHeight); }
};

std::optional<TSpooledDocument> ReadSpooled(int jobId, QString* error = nullptr);

struct TRgb {
    unsigned char R, G, B;
    bool operator==(const TRgb&) const = default;
};
TRgb PixelAt(const TSpooledDocument& document, int x, int y);

inline std::ostream& operator<<(std::ostream& os, const TRgb& rgb) {
    return os << '(' << int(rgb.R) << ',' << int(rgb.G) << ',' << int(rgb.B) << ')';
}
