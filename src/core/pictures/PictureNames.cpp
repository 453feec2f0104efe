#include "core/pictures/PictureNames.h"

#include <string_view>

namespace {

// Each extension with the kind of picture it names.
struct TPictureExtension {
    std::string_view Suffix; // with its dot, in lower case
    const char* Type;
};
using namespace std::string_view_literals;
constexpr TPictureExtension kExtensions[] = {
    {".jpg"sv, "JPEG"}, {".jpeg"sv, "JPEG"}, {".png"sv, "PNG"},
    {".tif"sv, "TIFF"}, {".tiff"sv, "TIFF"}, {".bmp"sv, "BMP"},
};

const TPictureExtension* ExtensionOf(const QString& name) {
    for (const TPictureExtension& extension : kExtensions)
        if (name.endsWith(QLatin1StringView(extension.Suffix), Qt::CaseInsensitive))
            return &extension;
    return nullptr;
}

} // namespace

bool IsPictureName(const QString& name) {
    return ExtensionOf(name) != nullptr;
}

bool IsPictureName(const QByteArray& rawName) {
    // The extensions are ASCII: their bytes are compared whatever the rest of the name holds.
    for (const TPictureExtension& extension : kExtensions) {
        const auto size = qsizetype(extension.Suffix.size());
        if (rawName.size() >= size &&
            rawName.right(size).toLower() == QByteArrayView(extension.Suffix.data(), size))
            return true;
    }
    return false;
}

QStringList PictureNameFilters() {
    QStringList filters;
    for (const TPictureExtension& extension : kExtensions)
        filters << u'*' + QLatin1StringView(extension.Suffix);
    return filters;
}

QString PictureTypeOfName(const QString& name) {
    const TPictureExtension* extension = ExtensionOf(name);
    return extension ? QString::fromLatin1(extension->Type) : QString();
}
