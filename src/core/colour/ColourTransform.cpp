#include "core/colour/ColourTransform.h"

#include "core/colour/ColourSettings.h"
#include "core/colour/LcmsHandles.h"
#include "core/colour/MatrixShaper.h"
#include "core/colour/RenderingIntents.h"
#include "core/render/VectorState.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <functional>
#include <lcms2.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

// Format_ARGB32 is handled as bytes B, G, R, A (Little CMS TYPE_BGRA_8), which is its layout on
// little-endian machines only.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 pixels are read as bytes B, G, R, A");

namespace {

// ---- Little CMS handles ----------------------------------------------------------------------------------

// Messages the engine reports on our context; kept instead of going to stderr.
struct EngineLog {
    std::mutex mutex;
    std::string messages;
};

void CollectEngineError(cmsContext ctx, cmsUInt32Number /*code*/, const char* text) {
    auto* log = static_cast<EngineLog*>(cmsGetContextUserData(ctx));
    if (!log || !text)
        return;
    const std::lock_guard lock(log->mutex);
    if (!log->messages.empty())
        log->messages += "; ";
    log->messages += text;
}

// The named profile, or built-in sRGB when the name is empty or does not open as a profile.
ProfilePtr OpenProfileOrSRGB(cmsContext ctx, const QString& fileName) {
    if (!fileName.isEmpty()) {
        const QByteArray name = QFile::encodeName(fileName);
        if (ProfilePtr profile{cmsOpenProfileFromFileTHR(ctx, name.constData(), "r")})
            return profile;
    }
    return ProfilePtr{cmsCreate_sRGBProfileTHR(ctx)};
}

std::runtime_error EngineError(const char* what, const EngineLog& log) {
    std::string message = what;
    if (!log.messages.empty())
        message += ": " + log.messages;
    return std::runtime_error(message);
}

using Table = std::array<std::uint8_t, 256>;

// The three gamma tables (blue, green, red: the order of the bytes in a pixel).
struct TGammaTables {
    Table Blue, Green, Red;
};

// The engine converts pieces of about this many pixels at a time, so the gamma finds them in the cache.
constexpr qsizetype kPiecePixels = 16 * 1024;

void MapPixels(uchar* p, qsizetype pixels, const TGammaTables& g) {
    for (qsizetype i = 0; i < pixels; ++i, p += 4) {
        p[0] = g.Blue[p[0]];
        p[1] = g.Green[p[1]];
        p[2] = g.Red[p[2]];
    }
}

// How a band of pixels is converted: by the engine (then the gamma tables, when there are any), or by
// the engine's matrix-shaper tables with the gamma already folded in.
struct TConversion {
    cmsHTRANSFORM Transform = nullptr;
    const TGammaTables* Gamma = nullptr;
    const TMatrixShaper8* Tables = nullptr;

    // Converts a run of pixels. The engine gets it in pieces: it takes 32-bit pixel counts, and the
    // gamma finds each piece still in the cache.
    void Run(uchar* p, qsizetype pixels) const {
        if (Tables) {
            Tables->RunBGRA(p, pixels);
            return;
        }
        for (qsizetype done = 0; done < pixels;) {
            const qsizetype n = std::min(kPiecePixels, pixels - done);
            uchar* piece = p + done * 4;
            cmsDoTransform(Transform, piece, piece, static_cast<cmsUInt32Number>(n));
            if (Gamma)
                MapPixels(piece, n, *Gamma);
            done += n;
        }
    }
};

// Converts rows [first, last) of a Format_ARGB32 picture in place.
void TransformRows(const TConversion& conversion, uchar* bits, qsizetype bytesPerLine, int width, int first,
                   int last) {
    const auto rowBytes = static_cast<qsizetype>(width) * 4;
    uchar* start = bits + static_cast<qsizetype>(first) * bytesPerLine;
    // ARGB32 rows carry no padding, so a band is one run of pixels; the check keeps this honest.
    if (bytesPerLine == rowBytes) {
        conversion.Run(start, static_cast<qsizetype>(width) * (last - first));
        return;
    }
    for (int y = first; y < last; ++y, start += bytesPerLine)
        conversion.Run(start, width);
}

// ---- Gamma -----------------------------------------------------------------------------------------------

long double RoundHalfEven(long double v) {
    const long double lower = std::floor(v);
    const long double fraction = v - lower;
    if (fraction < 0.5L)
        return lower;
    if (fraction > 0.5L)
        return lower + 1;
    return std::fmod(lower, 2.0L) == 0 ? lower : lower + 1;
}

// Passes bytes 2, 1 and 0 of every pixel through the red, green and blue tables; other bytes stay.
void MapChannels(QImage& bmp, int bytesPerPixel, const Table& red, const Table& green, const Table& blue) {
    const int width = bmp.width();
    const int height = bmp.height();
    for (int y = 0; y < height; ++y) {
        uchar* p = bmp.scanLine(y);
        if (!p)
            throw std::runtime_error("Управление цветом: нет доступа к пикселям снимка");
        for (int x = 0; x < width; ++x, p += bytesPerPixel) {
            p[0] = blue[p[0]];
            p[1] = green[p[1]];
            p[2] = red[p[2]];
        }
    }
}

void ConvertInPlace(QImage& bmp, QImage::Format format) {
    if (bmp.format() == format)
        return;
    bmp.convertTo(format);
    if (bmp.isNull() || bmp.format() != format)
        throw std::runtime_error("Управление цветом: не удалось преобразовать снимок (не хватает памяти?)");
}

} // namespace

std::uint32_t TransformIntent(qint32 method, const TRenderingIntents& intents) {
    // Only the filled part of the list is valid; anything else (a stale or hand-edited Method) falls
    // back to perceptual.
    const int count = std::clamp(intents.IntentCount, 0, TRenderingIntents::MaxIntents);
    if (method < 0 || method >= count)
        return INTENT_PERCEPTUAL;
    return intents.IntentCodes[static_cast<size_t>(method)];
}

namespace {

TGammaTables GammaTablesFor(float LR, float LG, float LB) {
    const auto widen = [](float g) { return static_cast<long double>(ClampGamma(g)); };
    return {GammaTable(widen(LB)), GammaTable(widen(LG)), GammaTable(widen(LR))};
}

} // namespace

struct TPreparedConversion::TState {
    // Declared in the order they are made; they go in reverse (the context last but for its log).
    EngineLog Log;
    ContextPtr Context;
    TransformPtr Transform;
    std::optional<TGammaTables> Gamma;
    std::unique_ptr<TMatrixShaper8> Tables; // the engine's own tables, gamma folded in
    int Threads = 1;
};

TPreparedConversion::TPreparedConversion() : m_state(std::make_unique<TState>()) {}
TPreparedConversion::~TPreparedConversion() = default;

// Builds the conversions: the profiles opened, the transform and the engine's tables made ready.
class TConversionBuilder {
public:
    // Where the input profile comes from: the bytes of a profile embedded in a picture, or else the
    // colour record's file (built-in sRGB when that does not open).
    struct TInput {
        const QByteArray* Embedded = nullptr;
        QString FileName;
    };
    // What a conversion is made of besides its profiles.
    struct TRecipe {
        std::uint32_t Intent = INTENT_PERCEPTUAL;
        bool BlackCompensation = false;
        int Threads = 1;
        std::optional<TGammas> Gamma;
    };

    // A profile embedded in a picture that does not open gives a conversion that is not Ready.
    static std::unique_ptr<TPreparedConversion> Build(const TInput& inputProfile,
                                                      const QString& outputFileName, const TRecipe& recipe);

private:
    static ProfilePtr OpenInput(cmsContext ctx, const TInput& input) {
        if (!input.Embedded)
            return OpenProfileOrSRGB(ctx, input.FileName);
        if (input.Embedded->isEmpty() ||
            quint64(input.Embedded->size()) > std::numeric_limits<cmsUInt32Number>::max())
            return nullptr;
        return ProfilePtr{cmsOpenProfileFromMemTHR(ctx, input.Embedded->constData(),
                                                   static_cast<cmsUInt32Number>(input.Embedded->size()))};
    }
};

std::unique_ptr<TPreparedConversion>
TConversionBuilder::Build(const TInput& inputProfile, const QString& outputFileName, const TRecipe& recipe) {
    std::unique_ptr<TPreparedConversion> prepared(new TPreparedConversion);
    TPreparedConversion::TState& state = *prepared->m_state;
    state.Threads = std::max(recipe.Threads, 1);
    const std::optional<TGammas>& gamma = recipe.Gamma;
    if (gamma && !(gamma->Red == 1.0f && gamma->Green == 1.0f && gamma->Blue == 1.0f))
        state.Gamma = GammaTablesFor(gamma->Red, gamma->Green, gamma->Blue);

    ClearUpperVectorState(); // the engine's curve evaluation is mostly SSE
    state.Context.reset(cmsCreateContext(MatrixShaperPlugin(), &state.Log));
    if (!state.Context)
        throw std::runtime_error("Управление цветом: не удалось запустить Little CMS");
    cmsContext ctx = state.Context.get();
    cmsSetLogErrorHandlerTHR(ctx, CollectEngineError);

    const ProfilePtr input = OpenInput(ctx, inputProfile);
    if (!input && inputProfile.Embedded)
        return prepared;
    const ProfilePtr output = OpenProfileOrSRGB(ctx, outputFileName);
    if (!input || !output)
        throw EngineError("Управление цветом: не удалось создать профиль sRGB", state.Log);

    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_COPY_ALPHA;
    if (recipe.BlackCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    // The one-pixel cache lives in the transform; bands converted at the same time must not share it.
    if (state.Threads > 1)
        flags |= cmsFLAGS_NOCACHE;

    cmsSetAdaptationStateTHR(ctx, 0);
    TMatrixShaperCapture capture;
    state.Transform.reset(cmsCreateTransformTHR(ctx, input.get(), TYPE_BGRA_8, output.get(), TYPE_BGRA_8,
                                                recipe.Intent, flags));
    // No transform for these profiles (not RGB, unsupported intent, damaged tables): nothing to do.
    if (!state.Transform)
        return prepared;

    std::unique_ptr<TMatrixShaper8> tables = capture.Take();
    if (tables && tables->AgreesWith(state.Transform.get())) {
        if (state.Gamma) {
            tables->ComposeOutput(0, state.Gamma->Red);
            tables->ComposeOutput(1, state.Gamma->Green);
            tables->ComposeOutput(2, state.Gamma->Blue);
        }
        state.Tables = std::move(tables);
    }
    return prepared;
}

namespace {
TConversionBuilder::TRecipe RecipeOf(const TColourSettings& icm, const TRenderingIntents& intents,
                                     int threads, const std::optional<TGammas>& gamma) {
    return {TransformIntent(icm.Method, intents), icm.BlackCompensation, threads, gamma};
}
} // namespace

std::unique_ptr<TPreparedConversion> PrepareICMTransform(const TColourSettings& icm,
                                                         const TRenderingIntents& intents, int threads,
                                                         const std::optional<TGammas>& gamma) {
    return TConversionBuilder::Build({nullptr, icm.InputProfileFileName}, icm.OutputProfileFileName,
                                     RecipeOf(icm, intents, threads, gamma));
}

std::unique_ptr<TPreparedConversion> PrepareICMTransform(const TColourSettings& icm,
                                                         const TRenderingIntents& intents, int threads,
                                                         const std::optional<TGammas>& gamma,
                                                         const QByteArray& pictureProfile) {
    return TConversionBuilder::Build({&pictureProfile, {}}, icm.OutputProfileFileName,
                                     RecipeOf(icm, intents, threads, gamma));
}

std::unique_ptr<TPreparedConversion> PrepareSrgbConversion(const QByteArray& pictureProfile, int threads) {
    return TConversionBuilder::Build({&pictureProfile, {}}, QString(),
                                     {INTENT_PERCEPTUAL, false, threads, std::nullopt});
}

bool TPreparedConversion::Ready() const {
    return m_state->Transform != nullptr;
}

bool TPreparedConversion::Apply(QImage& bmp) const {
    const TState& state = *m_state;
    if (!state.Transform || bmp.width() < 1 || bmp.height() < 1)
        return false;
    const TConversion conversion{state.Transform.get(), state.Gamma ? &*state.Gamma : nullptr,
                                 state.Tables.get()};

    ConvertInPlace(bmp, QImage::Format_ARGB32);
    uchar* bits = bmp.bits();
    if (!bits)
        throw std::runtime_error("Управление цветом: нет доступа к пикселям снимка");
    const int height = bmp.height();
    const int threads = std::clamp(state.Threads, 1, height);
    const qsizetype bytesPerLine = bmp.bytesPerLine();
    const int width = bmp.width();
    const auto bandStart = [height, threads](int band) {
        return static_cast<int>(static_cast<qint64>(height) * band / threads);
    };

    std::vector<std::jthread> workers;
    workers.reserve(static_cast<size_t>(threads - 1));
    for (int band = 1; band < threads; ++band) {
        const int first = bandStart(band);
        const int last = bandStart(band + 1);
        try {
            workers.emplace_back(TransformRows, std::cref(conversion), bits, bytesPerLine, width, first,
                                 last);
        } catch (const std::system_error&) {
            // No thread to be had: this band is done here instead.
            TransformRows(conversion, bits, bytesPerLine, width, first, last);
        }
    }
    TransformRows(conversion, bits, bytesPerLine, width, 0, bandStart(1));
    workers.clear(); // joins
    return true;
}

void TPreparedConversion::ConvertPixels(QRgb* pixels, qsizetype count) const {
    const TState& state = *m_state;
    if (!state.Transform || count < 1)
        return;
    const TConversion conversion{state.Transform.get(), state.Gamma ? &*state.Gamma : nullptr,
                                 state.Tables.get()};
    conversion.Run(reinterpret_cast<uchar*>(pixels), count);
}

void ICMTransform(QImage& bmp, const TColourSettings& icm, const TRenderingIntents& intents, int threads) {
    if (bmp.width() < 1 || bmp.height() < 1)
        return;
    PrepareICMTransform(icm, intents, threads, std::nullopt)->Apply(bmp);
}

bool ICMTransformAndGamma(QImage& bmp, const TColourSettings& icm, const TRenderingIntents& intents,
                          int threads, float LR, float LG, float LB) {
    if (bmp.width() < 1 || bmp.height() < 1)
        return false;
    return PrepareICMTransform(icm, intents, threads, TGammas{LR, LG, LB})->Apply(bmp);
}

float ClampGamma(float gamma) {
    if (std::isnan(gamma) || gamma <= 0)
        return kMinGammaF;
    return gamma > kMaxGammaF ? kMaxGammaF : gamma;
}

double ClampGamma(double gamma) {
    if (std::isnan(gamma) || gamma <= 0)
        return kMinGammaD;
    return gamma > kMaxGammaD ? kMaxGammaD : gamma;
}

std::array<std::uint8_t, 256> GammaTable(long double gamma) {
    if (std::isnan(gamma) || gamma <= 0)
        gamma = static_cast<long double>(kMinGammaF);
    else if (gamma > static_cast<long double>(kMaxGammaF))
        gamma = static_cast<long double>(kMaxGammaF);
    const long double exponent = 1.0L / gamma;
    Table table{};
    for (int i = 1; i < 256; ++i) {
        const long double value =
            RoundHalfEven(255.0L * std::pow(static_cast<long double>(i) / 255.0L, exponent));
        table[static_cast<size_t>(i)] = static_cast<std::uint8_t>(std::clamp(value, 0.0L, 255.0L));
    }
    return table;
}

void ApplyGamma(QImage& bmp, float LR, float LG, float LB) {
    // Leave the picture alone before anything could detach or convert it.
    if ((LR == 1.0f && LG == 1.0f && LB == 1.0f) || bmp.width() < 1 || bmp.height() < 1)
        return;
    const TGammaTables tables = GammaTablesFor(LR, LG, LB);
    ConvertInPlace(bmp, QImage::Format_ARGB32);
    MapChannels(bmp, 4, tables.Red, tables.Green, tables.Blue);
}

void ApplyGammaToBitmap(QImage& bmp, double R, double G, double B) {
    if (bmp.width() < 1 || bmp.height() < 1)
        return;
    const auto widen = [](double g) { return static_cast<long double>(ClampGamma(g)); };
    const Table red = GammaTable(widen(R));
    const Table green = GammaTable(widen(G));
    const Table blue = GammaTable(widen(B));
    ConvertInPlace(bmp, QImage::Format_BGR888);
    MapChannels(bmp, 3, red, green, blue);
}
