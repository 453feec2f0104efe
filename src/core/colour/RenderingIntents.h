#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The rendering intents the colour engine supports, asked for once at start-up.
struct TRenderingIntents {
    static constexpr int MaxIntents = 20;

    int IntentCount = 0;
    std::array<std::uint32_t, MaxIntents> IntentCodes{};
    std::array<const char*, MaxIntents> IntentNames{}; // owned by the colour engine

    // Fills the table from Little CMS (at most MaxIntents entries).
    void Query();
    // The description of entry i as text; empty outside 0 .. IntentCount - 1.
    QString Name(int i) const;
};
