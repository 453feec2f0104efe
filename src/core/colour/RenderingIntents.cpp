/*
 * Copies the intents Little CMS supports (codes and name pointers) into fixed tables once, and
 * turns an entry into Russian operator text for known codes or into the engine's own name
 * otherwise.
 */
#include "core/colour/RenderingIntents.h"

#include <algorithm>
#include <lcms2.h>

void TRenderingIntents::Query() {
    char* names[MaxIntents] = {};
    cmsUInt32Number codes[MaxIntents] = {};
    // The return value is the total number supported, which can exceed MaxIntents; only MaxIntents
    // entries are filled, hence the clamp below.
    const cmsUInt32Number supported = cmsGetSupportedIntents(MaxIntents, codes, names);
    IntentCount = static_cast<int>(std::min<cmsUInt32Number>(supported, MaxIntents));
    // Entries past the count are reset to 0 and null, so a repeated Query leaves nothing stale
    // behind.
    for (int i = 0; i < MaxIntents; ++i) {
        IntentCodes[static_cast<size_t>(i)] = i < IntentCount ? codes[i] : 0;
        IntentNames[static_cast<size_t>(i)] = i < IntentCount ? names[i] : nullptr;
    }
}

QString TRenderingIntents::Name(int i) const {
    // Out of range, or no name from the engine, gives empty text.
    if (i < 0 || i >= IntentCount || !IntentNames[static_cast<size_t>(i)])
        return {};
    // The four ICC intents and the engine's six that keep black in the operator's words; any other (an
    // engine plug-in's) by its engine name.
    switch (IntentCodes[static_cast<size_t>(i)]) {
    case INTENT_PERCEPTUAL:
        return QStringLiteral("Перцепционный");
    case INTENT_RELATIVE_COLORIMETRIC:
        return QStringLiteral("Относительный колориметрический");
    case INTENT_SATURATION:
        return QStringLiteral("Насыщенность");
    case INTENT_ABSOLUTE_COLORIMETRIC:
        return QStringLiteral("Абсолютный колориметрический");
    case INTENT_PRESERVE_K_ONLY_PERCEPTUAL:
        return QStringLiteral("Перцепционный с сохранением чистого чёрного");
    case INTENT_PRESERVE_K_ONLY_RELATIVE_COLORIMETRIC:
        return QStringLiteral("Относительный колориметрический с сохранением чистого чёрного");
    case INTENT_PRESERVE_K_ONLY_SATURATION:
        return QStringLiteral("Насыщенность с сохранением чистого чёрного");
    case INTENT_PRESERVE_K_PLANE_PERCEPTUAL:
        return QStringLiteral("Перцепционный с сохранением чёрного канала");
    case INTENT_PRESERVE_K_PLANE_RELATIVE_COLORIMETRIC:
        return QStringLiteral("Относительный колориметрический с сохранением чёрного канала");
    case INTENT_PRESERVE_K_PLANE_SATURATION:
        return QStringLiteral("Насыщенность с сохранением чёрного канала");
    default:
        // Plug-in intents show the engine's own name, read as Latin-1.
        return QString::fromLatin1(IntentNames[static_cast<size_t>(i)]);
    }
}
