#include "core/printing/SettingsBlock.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

constexpr int kNameUnits = 32;          // device and form names: 32 UTF-16 units with the zero
constexpr int kMaxDriverExtra = 0xFFFF; // dmDriverExtra is a 16-bit field

// The first `units` UTF-16 units of name, never ending on the first half of a surrogate pair.
QString CutToUnits(const QString& name, int units) {
    if (name.size() <= units)
        return name;
    qsizetype length = units;
    if (length > 0 && name.at(length - 1).isHighSurrogate())
        --length;
    return name.left(length);
}

// An entry of the private part is valid text without a zero byte, "name=value" with a non-empty name.
bool IsStorableName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'=') && !name.contains(QChar(0));
}

} // namespace

TSettingsBlock TSettingsBlock::Create(const QString& deviceName, int totalSize) {
    const int size = std::clamp(totalSize, kPublicSize, kPublicSize + kMaxDriverExtra);
    TSettingsBlock devMode(QByteArray(size, '\0'));
    devMode.SetU16(kSpecVersion, 0x0401);
    devMode.SetU16(kSize, quint16(kPublicSize));
    devMode.SetU16(kDriverExtra, quint16(size - kPublicSize));
    devMode.SetDeviceName(deviceName);
    return devMode;
}

quint16 TSettingsBlock::U16(int offset) const {
    if (offset < 0 || qsizetype(offset) + 2 > m_bytes.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.constData()) + offset;
    return quint16(p[0] | (p[1] << 8));
}

quint32 TSettingsBlock::U32(int offset) const {
    if (offset < 0 || qsizetype(offset) + 4 > m_bytes.size())
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.constData()) + offset;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

void TSettingsBlock::SetU16(int offset, quint16 value) {
    if (offset < 0 || qsizetype(offset) + 2 > m_bytes.size())
        return;
    char* p = m_bytes.data() + offset;
    p[0] = char(value & 0xFF);
    p[1] = char(value >> 8);
}

void TSettingsBlock::SetU32(int offset, quint32 value) {
    if (offset < 0 || qsizetype(offset) + 4 > m_bytes.size())
        return;
    char* p = m_bytes.data() + offset;
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xFF);
}

namespace {

QString ReadName(const TSettingsBlock& devMode, int offset) {
    QString name;
    for (int i = 0; i < kNameUnits; ++i) {
        const quint16 unit = devMode.U16(offset + 2 * i);
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

void WriteName(TSettingsBlock& devMode, int offset, const QString& name) {
    const QString cut = CutToUnits(name, kNameUnits - 1);
    for (int i = 0; i < kNameUnits; ++i)
        devMode.SetU16(offset + 2 * i, i < cut.size() ? cut.at(i).unicode() : quint16(0));
}

} // namespace

QString TSettingsBlock::DeviceName() const {
    return ReadName(*this, kDeviceName);
}

void TSettingsBlock::SetDeviceName(const QString& name) {
    WriteName(*this, kDeviceName, name);
}

QString TSettingsBlock::FormName() const {
    return ReadName(*this, kFormName);
}

void TSettingsBlock::SetFormName(const QString& name) {
    WriteName(*this, kFormName, name);
}

// The private part starts behind the public part the block says it has (dmSize) and is dmDriverExtra
// bytes long, both cut to the block. Our fields are written at their DEVMODEW offsets up to the
// 220-byte public part, so a smaller dmSize is read as 220: the private part never overlaps them.
namespace {

struct TPrivateRange {
    int Offset = 0;
    int Length = 0;
};

TPrivateRange PrivateRange(const TSettingsBlock& devMode) {
    const int size = devMode.Size();
    const int offset =
        std::min(std::max(int(devMode.U16(TSettingsBlock::kSize)), TSettingsBlock::kPublicSize), size);
    const int length = std::min(int(devMode.U16(TSettingsBlock::kDriverExtra)), size - offset);
    return {offset, std::max(length, 0)};
}

} // namespace

QList<QPair<QString, QString>> TSettingsBlock::PrivateOptions() const {
    QList<QPair<QString, QString>> options;
    const TPrivateRange range = PrivateRange(*this);
    const QByteArray part = m_bytes.mid(range.Offset, range.Length);
    qsizetype start = 0;
    while (start < part.size()) {
        const qsizetype end = part.indexOf('\0', start);
        if (end < 0 || end == start)
            break; // an unterminated tail or the empty entry ends the list
        const QByteArray entry = part.mid(start, end - start);
        start = end + 1;
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString text = decoder(entry);
        const qsizetype equals = text.indexOf(u'=');
        if (decoder.hasError() || equals <= 0)
            continue;
        options.append({text.left(equals), text.mid(equals + 1)});
    }
    return options;
}

bool TSettingsBlock::SetPrivateOptions(const QList<QPair<QString, QString>>& options) {
    QByteArray entries;
    for (const auto& [name, value] : options) {
        if (!IsStorableName(name) || value.contains(QChar(0)))
            return false;
        entries += name.toUtf8();
        entries += '=';
        entries += value.toUtf8();
        entries += '\0';
    }
    entries += '\0';
    const TPrivateRange range = PrivateRange(*this);
    if (entries.size() > range.Length)
        return false;
    std::fill(m_bytes.begin() + range.Offset, m_bytes.begin() + range.Offset + range.Length, '\0');
    std::copy(entries.cbegin(), entries.cend(), m_bytes.begin() + range.Offset);
    return true;
}

QString TSettingsBlock::PrivateOption(const QString& name) const {
    const QList<QPair<QString, QString>> options = PrivateOptions();
    for (const auto& [key, value] : options)
        if (key == name)
            return value;
    return {};
}

bool TSettingsBlock::SetPrivateOption(const QString& name, const QString& value) {
    QList<QPair<QString, QString>> options = PrivateOptions();
    bool replaced = false;
    for (qsizetype i = 0; i < options.size();) {
        if (options[i].first != name) {
            ++i;
        } else if (!replaced) {
            options[i].second = value;
            replaced = true;
            ++i;
        } else {
            options.removeAt(i); // a later duplicate would never be read
        }
    }
    if (!replaced)
        options.append({name, value});
    return SetPrivateOptions(options);
}
