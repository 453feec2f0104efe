#pragma once

// The scale of a chart's count axis: whole numbers only, a step of 1, 2 or 5 times a power of ten
// chosen so the axis has at most six steps, and a top that is a whole number of steps at or above the
// largest value (1 for an empty chart: no fractional ticks).
struct TChartScale {
    int Top = 1;
    int Step = 1;
    // The ticks from 0 to the top, both included.
    int TickCount() const { return Top / Step + 1; }
    bool operator==(const TChartScale&) const = default;
};

TChartScale ChartScale(int largest);
