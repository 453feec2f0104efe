#include "core/printing/PaperCodes.h"

#include <QSet>
#include <cstdlib>

namespace {

struct TStandardPaper {
    quint16 Code;
    int WidthTenths;
    int HeightTenths;
};

// The common DMPAPER sizes, portrait. Numbers whose size repeats an earlier one (Letter Small, Ledger,
// 11x17, Note, …) are left out: a size maps to its first number.
constexpr TStandardPaper StandardPapers[] = {
    {1, 2159, 2794},  // Letter 8.5 x 11 in
    {3, 2794, 4318},  // Tabloid 11 x 17 in
    {5, 2159, 3556},  // Legal 8.5 x 14 in
    {6, 1397, 2159},  // Statement 5.5 x 8.5 in
    {7, 1842, 2667},  // Executive 7.25 x 10.5 in
    {8, 2970, 4200},  // A3
    {9, 2100, 2970},  // A4
    {11, 1480, 2100}, // A5
    {12, 2570, 3640}, // B4 (JIS)
    {13, 1820, 2570}, // B5 (JIS)
    {14, 2159, 3302}, // Folio 8.5 x 13 in
    {15, 2150, 2750}, // Quarto
    {16, 2540, 3556}, // 10 x 14 in
    {19, 984, 2254},  // Envelope #9
    {20, 1048, 2413}, // Envelope #10
    {27, 1100, 2200}, // Envelope DL
    {28, 1620, 2290}, // Envelope C5
    {30, 2290, 3240}, // Envelope C4
    {31, 1140, 1620}, // Envelope C6
    {34, 1760, 2500}, // Envelope B5
    {37, 984, 1905},  // Envelope Monarch
    {43, 1000, 1480}, // Japanese postcard
    {66, 4200, 5940}, // A2
    {70, 1050, 1480}, // A6
};

bool Near(int a, int b) {
    return std::abs(a - b) <= 1;
}

} // namespace

quint16 StandardPaperCode(int widthTenths, int heightTenths) {
    for (const TStandardPaper& paper : StandardPapers) {
        if ((Near(widthTenths, paper.WidthTenths) && Near(heightTenths, paper.HeightTenths)) ||
            (Near(widthTenths, paper.HeightTenths) && Near(heightTenths, paper.WidthTenths)))
            return paper.Code;
    }
    return 0;
}

void AssignPaperCodes(QList<TPaper>& papers) {
    QSet<quint16> taken;
    quint16 next = FirstDriverPaperCode;
    for (TPaper& paper : papers) {
        const quint16 standard = StandardPaperCode(paper.WidthTenths, paper.HeightTenths);
        if (standard != 0 && !taken.contains(standard)) {
            paper.Code = standard;
            taken.insert(standard);
        } else {
            paper.Code = next++;
        }
    }
}
