/*
 * Examines embedded ICC profiles and keeps the conversions built for them, keyed by the SHA-256 of
 * the profile's bytes. Examine opens the profile in a Little CMS context of its own, requires RGB
 * data, reads the description and compares a 729-colour grid against the built-in sRGB; the result
 * is cached in m_examined. WithRecord and ToSrgb both call Examine first, then stream a tagged
 * key, ask Kept and otherwise build and Keep. m_mutex guards only the map and list lookups, never
 * examining or building, so two threads may build the same conversion; Kept then returns the first
 * match.
 */
#include "core/colour/PictureProfiles.h"

#include "core/colour/ColourSettings.h"
#include "core/colour/LcmsHandles.h"
#include "core/colour/RenderingIntents.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFileInfo>
#include <array>
#include <lcms2.h>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

// Profiles from outside are often damaged: that only makes them unusable, nothing to report.
void IgnoreEngineError(cmsContext, cmsUInt32Number, const char*) {}

constexpr int kGridSteps = 9;
constexpr int kGridColours = kGridSteps * kGridSteps * kGridSteps;
constexpr double kSrgbTolerance = 1.5; // ΔE (CIE 1976)

// The grid's colours in Lab through the profile; empty when the engine builds no transform for it.
std::vector<cmsCIELab> GridInLab(cmsContext ctx, cmsHPROFILE profile, cmsHPROFILE labProfile) {
    // 8-bit RGB in, double Lab out, relative colorimetric so each profile's white lands on white;
    // NOCACHE and NOOPTIMIZE make the engine run every colour through the full, unoptimised
    // pipeline.
    const TransformPtr transform{cmsCreateTransformTHR(ctx, profile, TYPE_RGB_8, labProfile, TYPE_Lab_DBL,
                                                       INTENT_RELATIVE_COLORIMETRIC,
                                                       cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE)};
    // No transform means no grid, which MatchesSrgb reads as "not sRGB".
    if (!transform)
        return {};
    std::vector<std::uint8_t> rgb;
    rgb.reserve(kGridColours * 3);
    // Red outermost and blue innermost, three bytes per colour in R, G, B order to match
    // TYPE_RGB_8, so index i means the same colour in both grids.
    for (int r = 0; r < kGridSteps; ++r)
        for (int g = 0; g < kGridSteps; ++g)
            for (int b = 0; b < kGridSteps; ++b)
                for (const int level : {r, g, b})
                    rgb.push_back(std::uint8_t((level * 255 + (kGridSteps - 1) / 2) / (kGridSteps - 1)));
    std::vector<cmsCIELab> lab(kGridColours);
    // One call converts all 729 pixels into the pre-sized Lab vector.
    cmsDoTransform(transform.get(), rgb.data(), lab.data(), kGridColours);
    return lab;
}

// Both grids go to the same D50 Lab profile, so any difference in Lab comes from the profiles
// alone.
bool MatchesSrgb(cmsContext ctx, cmsHPROFILE profile) {
    const ProfilePtr srgb{cmsCreate_sRGBProfileTHR(ctx)};
    const ProfilePtr lab{cmsCreateLab4ProfileTHR(ctx, nullptr)}; // D50
    if (!srgb || !lab)
        return false;
    const std::vector<cmsCIELab> own = GridInLab(ctx, profile, lab.get());
    const std::vector<cmsCIELab> reference = GridInLab(ctx, srgb.get(), lab.get());
    if (own.empty() || reference.empty())
        return false;
    for (int i = 0; i < kGridColours; ++i)
        if (!(cmsDeltaE(&own[size_t(i)], &reference[size_t(i)]) <= kSrgbTolerance))
            return false;
    return true;
}

QString DescriptionOf(cmsHPROFILE profile) {
    // Zero-filled, so an empty description still reads as a terminated string.
    std::array<char, 256> text{};
    if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(),
                               cmsUInt32Number(text.size())) == 0)
        return {};
    // Stray spaces around the description are dropped by trimmed().
    return QString::fromLatin1(text.data()).trimmed();
}

} // namespace

// 32 bytes; the key of m_examined and part of every conversion key.
QByteArray ProfileHash(const QByteArray& icc) {
    return QCryptographicHash::hash(icc, QCryptographicHash::Sha256);
}

TEmbeddedProfile ExamineEmbeddedProfile(const QByteArray& icc) {
    TEmbeddedProfile examined;
    // Empty data, or data too large for cmsUInt32Number, gives the default: not Usable, not sRGB,
    // no description. The size check also keeps the cast below lossless.
    if (icc.isEmpty() || quint64(icc.size()) > std::numeric_limits<cmsUInt32Number>::max())
        return examined;
    // A context per call keeps the silent error handler away from every other Little CMS user;
    // profile is declared after ctx, so it is closed before the context.
    const ContextPtr ctx{cmsCreateContext(nullptr, nullptr)};
    if (!ctx)
        return examined;
    cmsSetLogErrorHandlerTHR(ctx.get(), IgnoreEngineError);
    const ProfilePtr profile{
        cmsOpenProfileFromMemTHR(ctx.get(), icc.constData(), static_cast<cmsUInt32Number>(icc.size()))};
    // A profile that opens but holds non-RGB data counts as unusable, like a broken one.
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData)
        return examined;
    examined.Usable = true;
    examined.Description = DescriptionOf(profile.get());
    // The sRGB test runs only for usable profiles, so Srgb stays false otherwise.
    examined.Srgb = MatchesSrgb(ctx.get(), profile.get());
    return examined;
}

// The lock is dropped while examining, so one slow profile does not block other threads; unusable
// results are cached too, so a damaged profile is opened only once.
TEmbeddedProfile TPictureProfiles::Examine(const QByteArray& icc) {
    const QByteArray hash = ProfileHash(icc);
    {
        const std::lock_guard lock(m_mutex);
        const auto known = m_examined.constFind(hash);
        if (known != m_examined.constEnd())
            return *known;
    }
    const TEmbeddedProfile examined = ExamineEmbeddedProfile(icc);
    const std::lock_guard lock(m_mutex);
    // Examinations are small, but a stream of pictures each with a profile of its own must not grow
    // them without end.
    if (m_examined.size() >= 64 * kMaxConversions)
        m_examined.clear();
    m_examined.insert(hash, examined);
    return examined;
}

// Linear search over at most kMaxConversions entries; a hit moves to the front, which keeps the
// list in most-recently-used order. The returned shared_ptr keeps the conversion alive even after
// Keep evicts it.
std::shared_ptr<const TPreparedConversion> TPictureProfiles::Kept(const QByteArray& key) {
    const std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_conversions.size(); ++i) {
        if (m_conversions.at(i).Key == key) {
            m_conversions.move(i, 0);
            return m_conversions.first().Conversion;
        }
    }
    return nullptr;
}

// The new conversion goes first as the most recent; the least recently used fall off the end until
// 8 remain.
void TPictureProfiles::Keep(const QByteArray& key, std::shared_ptr<const TPreparedConversion> conversion) {
    const std::lock_guard lock(m_mutex);
    m_conversions.prepend({key, std::move(conversion)});
    while (m_conversions.size() > kMaxConversions)
        m_conversions.removeLast();
}

std::shared_ptr<const TPreparedConversion> TPictureProfiles::WithRecord(const QByteArray& icc,
                                                                        const TColourSettings& icm,
                                                                        const TRenderingIntents& intents,
                                                                        int threads,
                                                                        const std::optional<TGammas>& gamma) {
    if (!Examine(icc).Usable)
        return nullptr;
    // The record's output profile is read afresh when its file changed.
    const QFileInfo output(icm.OutputProfileFileName);
    // The "record" tag keeps these keys apart from ToSrgb's "srgb" keys; the output file's size
    // and modification time (-1 and 0 when it is missing) make a changed file yield a new key.
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    stream << QByteArray("record") << ProfileHash(icc) << icm.OutputProfileFileName
           << (output.exists() ? output.size() : -1)
           << (output.exists() ? output.lastModified().toMSecsSinceEpoch() : 0)
           << TransformIntent(icm.Method, intents) << icm.BlackCompensation << threads << gamma.has_value();
    // The has_value flag streamed above keeps "no gamma" apart from any set of gamma values.
    if (gamma)
        stream << gamma->Red << gamma->Green << gamma->Blue;
    if (std::shared_ptr<const TPreparedConversion> kept = Kept(key))
        return kept;
    // When building throws, nothing is kept and the exception reaches the caller.
    std::shared_ptr<const TPreparedConversion> built = PrepareICMTransform(icm, intents, threads, gamma, icc);
    Keep(key, built);
    return built;
}

// Null for unusable or already-sRGB profiles, so those pictures print with their own values.
std::shared_ptr<const TPreparedConversion> TPictureProfiles::ToSrgb(const QByteArray& icc, int threads) {
    const TEmbeddedProfile examined = Examine(icc);
    if (!examined.Usable || examined.Srgb)
        return nullptr;
    QByteArray key;
    QDataStream stream(&key, QIODevice::WriteOnly);
    stream << QByteArray("srgb") << ProfileHash(icc) << threads;
    if (std::shared_ptr<const TPreparedConversion> kept = Kept(key))
        return kept;
    std::shared_ptr<const TPreparedConversion> built = PrepareSrgbConversion(icc, threads);
    Keep(key, built);
    return built;
}

// Read under the lock because Keep may be trimming the list at the same time.
int TPictureProfiles::KeptConversions() const {
    const std::lock_guard lock(m_mutex);
    return int(m_conversions.size());
}
