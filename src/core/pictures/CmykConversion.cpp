/*
 * Builds a Little CMS context whose errors collect in a string, then opens the embedded profile in
 * that context and requires it to be CMYK. It makes an sRGB output profile and a perceptual
 * transform from the samples' format into 8-bit RGB. Convert runs that transform on one row into a
 * shared buffer, then packs it into opaque QRgb. Each failing step throws with the collected
 * messages, and whatever was already created is freed by the state's owning pointers.
 */
#include "core/pictures/CmykConversion.h"

#include "core/pictures/PictureError.h"

#include <lcms2.h>
#include <string>
#include <type_traits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Messages Little CMS reports on our context, kept for the reason instead of going to stderr.
void KeepEngineError(cmsContext context, cmsUInt32Number /*code*/, const char* text) {
    // The user data is the Log string given when the context was created; successive messages are
    // joined with "; ".
    auto* log = static_cast<std::string*>(cmsGetContextUserData(context));
    if (log == nullptr || text == nullptr)
        return;
    if (!log->empty())
        *log += "; ";
    *log += text;
}

struct TContextDeleter {
    void operator()(cmsContext context) const { cmsDeleteContext(context); }
};
struct TProfileDeleter {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TTransformDeleter {
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TContextPtr = std::unique_ptr<std::remove_pointer_t<cmsContext>, TContextDeleter>;
using TProfilePtr = std::unique_ptr<void, TProfileDeleter>;
using TTransformPtr = std::unique_ptr<void, TTransformDeleter>;

cmsUInt32Number InputFormat(TCmykSamples samples, int extraSamples) {
    // The extra samples go into the format's extra-channel field, so the transform steps over them
    // for each pixel.
    const cmsUInt32Number extra = EXTRA_SH(cmsUInt32Number(extraSamples));
    switch (samples) {
    case TCmykSamples::Bytes:
        return TYPE_CMYK_8 | extra;
    case TCmykSamples::InvertedBytes:
        return TYPE_CMYK_8_REV | extra;
    case TCmykSamples::Words:
        return TYPE_CMYK_16 | extra;
    }
    // Reached only by a value outside the enumeration.
    return TYPE_CMYK_8 | extra;
}

// A profile's colour space as its four letters ("RGB ", "GRAY").
QString SignatureText(cmsUInt32Number signature) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((signature >> shift) & 0xFF);
        // Bytes that are not printable show as '?', and trimming drops the padding spaces: "RGB "
        // becomes "RGB".
        text += c >= 0x20 && c < 0x7F ? QChar::fromLatin1(c) : u'?';
    }
    return text.trimmed();
}

} // namespace

struct TCmykConversion::TState {
    // Members are destroyed in reverse order, so the transform, profiles and context go before the
    // string the context writes into.
    std::string Log; // before the context, which points at it
    TContextPtr Context;
    TProfilePtr Input;
    TProfilePtr Output;
    TTransformPtr Transform;
    int Width = 0;
    // Mutable so the const Convert can reuse the buffer; two threads converting through one object
    // would share it.
    mutable std::vector<unsigned char> Rgb;
};

TCmykConversion::TCmykConversion(const QByteArray& profile, TCmykSamples samples, int extraSamples, int width,
                                 const QString& fileName)
    : m_state(std::make_unique<TState>()) {
    if (profile.isEmpty())
        throw TPictureError(fileName, u"в снимке CMYK нет встроенного цветового профиля для перевода в "
                                      u"RGB"_s);
    TState& s = *m_state;
    // Adds the engine's messages to the reason and always throws, so each later step runs only
    // after the earlier ones succeeded.
    const auto refuse = [&](const QString& what) {
        QString reason = what;
        if (!s.Log.empty())
            reason += u" ("_s + QString::fromStdString(s.Log) + u')';
        throw TPictureError(fileName, reason);
    };
    s.Context.reset(cmsCreateContext(nullptr, &s.Log));
    if (!s.Context)
        refuse(u"не удалось запустить Little CMS"_s);
    cmsSetLogErrorHandlerTHR(s.Context.get(), KeepEngineError);
    s.Input.reset(
        cmsOpenProfileFromMemTHR(s.Context.get(), profile.constData(), cmsUInt32Number(profile.size())));
    if (!s.Input)
        refuse(u"встроенный цветовой профиль снимка CMYK повреждён"_s);
    // As a number: a damaged profile may hold a value the enumeration does not.
    const cmsUInt32Number space = cmsGetColorSpace(s.Input.get());
    if (space != cmsUInt32Number(cmsSigCmykData))
        refuse(u"встроенный цветовой профиль — для пространства %1, а снимок в CMYK"_s.arg(
            SignatureText(space)));
    s.Output.reset(cmsCreate_sRGBProfileTHR(s.Context.get()));
    if (!s.Output)
        refuse(u"Little CMS не удалось создать профиль sRGB"_s);
    s.Transform.reset(cmsCreateTransformTHR(s.Context.get(), s.Input.get(),
                                            InputFormat(samples, extraSamples), s.Output.get(), TYPE_RGB_8,
                                            INTENT_PERCEPTUAL, 0));
    if (!s.Transform)
        refuse(u"встроенный цветовой профиль не годится для перевода снимка CMYK в RGB"_s);
    s.Width = width;
    // Three bytes per pixel, the transform's RGB output.
    s.Rgb.resize(size_t(width) * 3);
}

TCmykConversion::~TCmykConversion() = default;

void TCmykConversion::Convert(const void* samples, QRgb* pixels) const {
    const TState& s = *m_state;
    cmsDoTransform(s.Transform.get(), samples, s.Rgb.data(), cmsUInt32Number(s.Width));
    const unsigned char* rgb = s.Rgb.data();
    for (int x = 0; x < s.Width; ++x, rgb += 3)
        pixels[x] = qRgb(rgb[0], rgb[1], rgb[2]);
}
