#pragma once

#include "core/colour/ColourTransform.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

struct TColourSettings;
struct TRenderingIntents;

// A picture's own colour profile (embedded in its file) on its way to the printer:
//  - with the printer's colour transform on, the profile is the picture's input profile in place of the
//    colour record's (the record's stays the one for pictures without a profile);
//  - with it off, a picture whose profile is not sRGB is converted to sRGB (perceptual) before printing;
//  - a picture without a profile, or with one that does not open as an RGB profile, is taken as sRGB.

// What a picture's profile is.
struct TEmbeddedProfile {
    bool Usable = false; // it opens as an RGB profile
    bool Srgb = false;   // its colours are sRGB's (ExamineEmbeddedProfile)
    QString Description; // its description (English where it has several), empty when it has none

    bool operator==(const TEmbeddedProfile&) const = default;
};

// Examines the profile. It counts as sRGB when each of the 729 colours of a 9-step grid over R, G and B,
// taken to CIE Lab (D50, relative colorimetric) through it and through Little CMS's built-in sRGB
// (cmsCreate_sRGBProfile), lands within ΔE 1.5 (CIE 1976) of the other. The colours decide, not the
// profile's name or tags: the sRGB profiles of other makers (colord's, Ghostscript's, the ICC's) differ
// from the built-in one by less than 0.05 and pass, as do sRGB display profiles with another white
// point (relative colorimetric takes the white as white); the nearest other spaces differ by more than
// 6 (PAL/SECAM RGB, a plain gamma 2.2 on sRGB primaries), Adobe RGB by far more, and are converted.
TEmbeddedProfile ExamineEmbeddedProfile(const QByteArray& icc);

// The profiles pictures bring, each examined once and its conversions built once, kept by the hash of
// the profile's bytes: pictures of one camera share them. At most kMaxConversions conversions are kept
// (the least recently used goes first). Safe to use from several threads.
class TPictureProfiles {
public:
    static constexpr int kMaxConversions = 8;

    // ExamineEmbeddedProfile, once per distinct profile.
    TEmbeddedProfile Examine(const QByteArray& icc);
    // The printer's colour transform with the picture's profile as its input (PrepareICMTransform with
    // the profile), once per distinct profile, record (its output profile file as it is now, intent,
    // black point compensation), gammas and threads. Null when the profile is not Usable. Throws as
    // PrepareICMTransform.
    std::shared_ptr<const TPreparedConversion> WithRecord(const QByteArray& icc, const TColourSettings& icm,
                                                          const TRenderingIntents& intents, int threads,
                                                          const std::optional<TGammas>& gamma);
    // The conversion to sRGB (PrepareSrgbConversion), once per distinct profile and threads. Null when the
    // profile is not Usable or is sRGB already. Throws as PrepareICMTransform.
    std::shared_ptr<const TPreparedConversion> ToSrgb(const QByteArray& icc, int threads);

    // The conversions kept now.
    int KeptConversions() const;

private:
    struct TKept {
        QByteArray Key;
        std::shared_ptr<const TPreparedConversion> Conversion;
    };
    std::shared_ptr<const TPreparedConversion> Kept(const QByteArray& key);
    void Keep(const QByteArray& key, std::shared_ptr<const TPreparedConversion> conversion);

    mutable std::mutex m_mutex;
    QHash<QByteArray, TEmbeddedProfile> m_examined; // by the hash of the profile's bytes
    QList<TKept> m_conversions;                     // the most recently used first
};

// The hash that stands for a profile's bytes.
QByteArray ProfileHash(const QByteArray& icc);
