/*
 * Picks the smallest step of 1, 2 or 5 times a power of ten that gives at most six steps; for 13:
 * step 1 needs 13, step 2 needs 7, step 5 gives 3, so the top is 15.
 */
#include "core/journal/ChartScale.h"

#include <initializer_list>

namespace {
constexpr int kMostSteps = 6;
} // namespace

TChartScale ChartScale(int largest) {
    if (largest <= 0)
        return {1, 1};
    for (long long power = 1;; power *= 10) {
        for (const int factor : {1, 2, 5}) {
            const long long step = factor * power;
            // Rounds up.
            const long long steps = (largest + step - 1) / step;
            if (steps <= kMostSteps)
                return {int(steps * step), int(step)};
        }
    }
}
