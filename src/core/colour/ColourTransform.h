#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

struct TColourSettings;
struct TRenderingIntents;

// The Little CMS intent code for position `method` of the engine's intent list. Positions outside
// 0 .. IntentCount - 1 give INTENT_PERCEPTUAL (0): the list is never read outside its filled part.
std::uint32_t TransformIntent(qint32 method, const TRenderingIntents& intents);

// Converts the picture in place from the input profile to the output profile of `icm`.
//
// Profiles: the file named by InputProfileFileName / OutputProfileFileName is used whenever it opens as
// an ICC profile; an empty name, a missing or unreadable file gives built-in sRGB instead. The
// Enabled flags of the record are not consulted here: the caller decides whether to transform at all.
// Intent: TransformIntent(icm.Method, intents); black point compensation as icm.BlackCompensation;
// no chromatic adaptation for absolute colorimetric (adaptation state 0).
//
// A picture of another format is converted to Format_ARGB32 first (premultiplied pictures are
// un-premultiplied). Alpha keeps its value. An empty picture, or profiles for which the engine cannot
// build an RGB to RGB transform (a CMYK output profile, for example), leave the picture untouched
// (format included) without an error. `threads` > 1 splits the rows into that many bands converted in
// parallel with one shared transform; the pixels come out the same as with one thread.
//
// Throws std::runtime_error when the work itself fails (no engine context, no memory for the pixels).
void ICMTransform(QImage& bmp, const TColourSettings& icm, const TRenderingIntents& intents, int threads = 1);

// ICMTransform, then ApplyGamma(bmp, LR, LG, LB), in one pass over the picture: each piece of a band goes
// through the gamma tables right after the transform, while it is still in the cache, on the band's own
// thread. The pixels come out exactly as with the two calls one after the other. Returns true when the
// gamma was applied; false (and nothing done at all) when the transform could not be built or the
// picture is empty; the caller then applies the gamma alone if it wants it. Throws as ICMTransform.
bool ICMTransformAndGamma(QImage& bmp, const TColourSettings& icm, const TRenderingIntents& intents,
                          int threads, float LR, float LG, float LB);

// The gammas of R, G and B.
struct TGammas {
    float Red = 1, Green = 1, Blue = 1;
};

// A conversion made ready before the picture is at hand: the engine's context, the profiles opened and
// the transform built (for small pictures the larger part of the work), so it can be done while the
// picture is still loading. Apply converts a picture exactly as ICMTransform (no gammas given) or
// ICMTransformAndGamma (gammas given) would, on `threads` threads.
class TPreparedConversion {
public:
    ~TPreparedConversion();
    TPreparedConversion(const TPreparedConversion&) = delete;
    TPreparedConversion& operator=(const TPreparedConversion&) = delete;

    // Converts the picture; false (picture untouched) when the engine built no transform for these
    // profiles or the picture is empty. Throws as
    // ICMTransform. May be used for several pictures, one at a time.
    bool Apply(QImage& bmp) const;

    // Whether the engine built a transform for these profiles (Apply converts pictures).
    bool Ready() const;

    // Converts a run of Format_ARGB32 pixels in place on the calling thread, each pixel exactly as Apply
    // converts it (a pixel's result depends on nothing but its own value): a picture converted a band
    // at a time while it is decoded comes out the same as converted whole afterwards. Nothing is done
    // when the conversion is not Ready. Safe to call from several threads at once when it was made for
    // more than one thread.
    void ConvertPixels(QRgb* pixels, qsizetype count) const;

private:
    friend class TConversionBuilder;
    struct TState;
    TPreparedConversion();
    std::unique_ptr<TState> m_state;
};

// Opens the profiles of `icm` and builds the transform as ICMTransform does. Throws as ICMTransform when
// the engine itself fails; profiles without an RGB to RGB transform give a conversion that is not Ready.
std::unique_ptr<TPreparedConversion> PrepareICMTransform(const TColourSettings& icm,
                                                         const TRenderingIntents& intents, int threads,
                                                         const std::optional<TGammas>& gamma);

// The same with the profile embedded in a picture (the bytes of an ICC profile) as the input profile in
// place of the record's. A profile that does not open gives a conversion that is not Ready.
std::unique_ptr<TPreparedConversion> PrepareICMTransform(const TColourSettings& icm,
                                                         const TRenderingIntents& intents, int threads,
                                                         const std::optional<TGammas>& gamma,
                                                         const QByteArray& pictureProfile);

// From the profile embedded in a picture to Little CMS's built-in sRGB: perceptual intent, no black
// point compensation, no gamma. Not Ready when the profile does not open or is not RGB.
std::unique_ptr<TPreparedConversion> PrepareSrgbConversion(const QByteArray& pictureProfile, int threads);

// Gamma limits: a gamma <= 0 or NaN counts as the minimum, one above the maximum as the maximum.
inline constexpr float kMinGammaF = 0.01f;
inline constexpr float kMaxGammaF = 7.0f;
inline constexpr double kMinGammaD = 0.01;
inline constexpr double kMaxGammaD = 7.0;
float ClampGamma(float gamma);
double ClampGamma(double gamma);

// The 8-bit table for one channel: entry 0 is 0, entry i is round-half-even(255 * (i / 255)^(1 / gamma))
// in long double. `gamma` is expected clamped already; values <= 0, NaN and above 7 are still
// mapped to the limits so the table is always defined.
std::array<std::uint8_t, 256> GammaTable(long double gamma);

// Per-channel gamma on the print picture, in place. All three exactly 1 or an empty picture: nothing is
// done and the image data are not even detached. Otherwise a picture of another format is converted to
// Format_ARGB32 first; R, G and B go through their tables (gammas clamped in single precision), alpha is
// left as it is. Pictures of any size are handled (no 16-bit counters).
void ApplyGamma(QImage& bmp, float LR, float LG, float LB);

// Gamma for the preview: an empty picture is left alone; otherwise the picture becomes Format_BGR888
// (alpha dropped) and R, G and B go through their tables (gammas clamped in double precision), also when
// all three are 1.
void ApplyGammaToBitmap(QImage& bmp, double R, double G, double B);
