#pragma once

#include <QString>
#include <cstdint>

// The three Russian forms of a noun after a number: after 1, 21, 31…; after 2–4, 22–24…; after 0, 5–20,
// 25–30…
struct TCountForms {
    const char16_t* One;
    const char16_t* Few;
    const char16_t* Many;
};

inline constexpr TCountForms kBytes{u"байт", u"байта", u"байт"};
inline constexpr TCountForms kBits{u"бит", u"бита", u"бит"};
inline constexpr TCountForms kPixels{u"пиксель", u"пикселя", u"пикселей"};

// The number and its noun as a count is said in the reasons ("1 байт", "22 байта", "11 байт"): the
// nominative, which a count after "в" or as an object also takes.
QString CountText(std::int64_t count, const TCountForms& forms);
