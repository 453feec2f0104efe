/*
 * Copies a page image into an IPageSink in bands of 64 sheet rows, so only one band and one narrow
 * page strip are held in memory at a time. Each band is filled white, the part the page covers is
 * copied in as RGB888, and the band is written at full width. The sink therefore gets exactly
 * Height() rows of Width() pixels, whatever the page's size.
 */
#include "core/printing/PageRaster.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kBandRows = 64;

// One band of sheet rows, white until the page is copied in.
class TBand {
public:
    // Rows are packed with no padding: the stride is width × 3 bytes, and Row expects row <
    // kBandRows.
    explicit TBand(int width) : m_stride(qsizetype(width) * 3), m_bytes(size_t(m_stride) * kBandRows) {}
    qsizetype Stride() const { return m_stride; }
    unsigned char* Row(int row) { return m_bytes.data() + m_stride * row; }
    void Clear() { std::fill(m_bytes.begin(), m_bytes.end(), 0xFF); }
    const unsigned char* Data() const { return m_bytes.data(); }

private:
    qsizetype m_stride;
    std::vector<unsigned char> m_bytes;
};

// Sheet row y is page row y.
void WritePortrait(IPageSink& sink, const QImage& page) {
    const int width = sink.Width();
    const int height = sink.Height();
    const int copyWidth = std::min(width, page.width());
    TBand band(width);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        band.Clear();
        // Example: for a page 100 rows high, the band at top 64 copies clamp(36, 0, 64) = 36 rows;
        // the band at top 128 copies none and stays white.
        const int pageRows = std::clamp(page.height() - top, 0, rows);
        if (pageRows > 0 && copyWidth > 0) {
            const QImage strip =
                page.copy(0, top, copyWidth, pageRows).convertToFormat(QImage::Format_RGB888);
            for (int row = 0; row < pageRows; ++row)
                std::memcpy(band.Row(row), strip.constScanLine(row), size_t(copyWidth) * 3);
        }
        sink.WriteRows(band.Data(), band.Stride(), rows);
    }
}

// Sheet row y is page column (height - 1 - y) read from the page's top down: a band of sheet rows
// needs a narrow strip of page columns only.
void WriteLandscape(IPageSink& sink, const QImage& page) {
    const int width = sink.Width();
    const int height = sink.Height();
    const int copyLength = std::min(width, page.height()); // sheet x = page y
    TBand band(width);
    for (int top = 0; top < height; top += kBandRows) {
        const int rows = std::min(kBandRows, height - top);
        band.Clear();
        // Example: for sheet height 200 and top 0 with 64 rows, firstColumn is 136 and lastColumn
        // is 199 (for a page at least 200 wide). Sheet row 0 then takes strip column 63, which is
        // page column 199 = height - 1 - 0.
        const int lastColumn = std::min(height - 1 - top, page.width() - 1);
        const int firstColumn = std::max(height - top - rows, 0);
        if (firstColumn <= lastColumn && copyLength > 0) {
            const QImage strip = page.copy(firstColumn, 0, lastColumn - firstColumn + 1, copyLength)
                                     .convertToFormat(QImage::Format_RGB888);
            for (int row = 0; row < rows; ++row) {
                const int column = height - 1 - (top + row) - firstColumn;
                // Sheet rows whose page column lies beyond the page's width stay white.
                if (column < 0 || column > lastColumn - firstColumn)
                    continue;
                unsigned char* out = band.Row(row);
                for (int x = 0; x < copyLength; ++x)
                    std::memcpy(out + 3 * x, strip.constScanLine(x) + 3 * column, 3);
            }
        }
        sink.WriteRows(band.Data(), band.Stride(), rows);
    }
}

} // namespace

void WritePageImage(IPageSink& sink, const QImage& page, bool landscape) {
    if (page.isNull())
        throw TPrintError("Изображение страницы пустое");
    // A sink of zero or negative size gets no rows; a null page has already thrown before this
    // check.
    if (sink.Width() <= 0 || sink.Height() <= 0)
        return;
    if (landscape)
        WriteLandscape(sink, page);
    else
        WritePortrait(sink, page);
}
