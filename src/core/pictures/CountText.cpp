/*
 * Chooses the Russian noun form from the count's last two digits.
 */
#include "core/pictures/CountText.h"

QString CountText(std::int64_t count, const TCountForms& forms) {
    // The last two digits decide; the sign does not.
    const std::int64_t tail = (count < 0 ? -(count % 100) : count % 100);
    const std::int64_t last = tail % 10;
    const char16_t* noun = forms.Many;
    if (tail < 11 || tail > 14) {
        if (last == 1)
            noun = forms.One;
        else if (last >= 2 && last <= 4)
            noun = forms.Few;
    }
    return QString::number(count) + QLatin1Char(' ') + QString::fromUtf16(noun);
}
