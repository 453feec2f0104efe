#include "core/colour/RenderingIntents.h"

#include <algorithm>
#include <lcms2.h>

void TRenderingIntents::Query() {
    char* names[MaxIntents] = {};
    cmsUInt32Number codes[MaxIntents] = {};
    const cmsUInt32Number supported = cmsGetSupportedIntents(MaxIntents, codes, names);
    IntentCount = static_cast<int>(std::min<cmsUInt32Number>(supported, MaxIntents));
    for (int i = 0; i < MaxIntents; ++i) {
        IntentCodes[static_cast<size_t>(i)] = i < IntentCount ? codes[i] : 0;
        IntentNames[static_cast<size_t>(i)] = i < IntentCount ? names[i] : nullptr;
    }
}

QString TRenderingIntents::Name(int i) const {
    if (i < 0 || i >= IntentCount || !IntentNames[static_cast<size_t>(i)])
        return {};
    // The four ICC intents in the operator's words; the engine's own others by their engine names.
    switch (IntentCodes[static_cast<size_t>(i)]) {
    case INTENT_PERCEPTUAL:
        return QStringLiteral("Перцепционный");
    case INTENT_RELATIVE_COLORIMETRIC:
        return QStringLiteral("Относительный колориметрический");
    case INTENT_SATURATION:
        return QStringLiteral("Насыщенность");
    case INTENT_ABSOLUTE_COLORIMETRIC:
        return QStringLiteral("Абсолютный колориметрический");
    default:
        return QString::fromLatin1(IntentNames[static_cast<size_t>(i)]);
    }
}
