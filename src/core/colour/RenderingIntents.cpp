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
    return QString::fromLatin1(IntentNames[static_cast<size_t>(i)]);
}
