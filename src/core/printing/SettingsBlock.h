#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A printer's settings block, laid out as the documented DEVMODEW: a 220-byte public part
// (little-endian) followed by a driver-private part of dmDriverExtra bytes. Our drivers keep their
// other settings in the private part as "name=value" entries, each ended by a zero byte (UTF-8), the
// list ended by an empty entry, the rest zero. The block's size is fixed per printer, so settings files
// keep one layout.
class TSettingsBlock {
public:
    // Offsets of the public fields.
    static constexpr int kDeviceName = 0; // 32 UTF-16 units
    static constexpr int kSpecVersion = 64;
    static constexpr int kDriverVersion = 66;
    static constexpr int kSize = 68;
    static constexpr int kDriverExtra = 70;
    static constexpr int kFields = 72;
    static constexpr int kOrientation = 76;
    static constexpr int kPaperSize = 78;
    static constexpr int kPaperLength = 80;
    static constexpr int kPaperWidth = 82;
    static constexpr int kScale = 84;
    static constexpr int kCopies = 86;
    static constexpr int kDefaultSource = 88;
    static constexpr int kPrintQuality = 90;
    static constexpr int kColor = 92;
    static constexpr int kDuplex = 94;
    static constexpr int kYResolution = 96;
    static constexpr int kCollate = 100;
    static constexpr int kFormName = 102; // 32 UTF-16 units
    static constexpr int kMediaType = 196;
    static constexpr int kPublicSize = 220;

    // dmFields flags.
    static constexpr quint32 DM_ORIENTATION = 0x00000001;
    static constexpr quint32 DM_PAPERSIZE = 0x00000002;
    static constexpr quint32 DM_COPIES = 0x00000100;
    static constexpr quint32 DM_PRINTQUALITY = 0x00000400;
    static constexpr quint32 DM_COLOR = 0x00000800;
    static constexpr quint32 DM_YRESOLUTION = 0x00002000;
    static constexpr quint32 DM_FORMNAME = 0x00010000;
    static constexpr quint32 DM_MEDIATYPE = 0x02000000;

    static constexpr short DMORIENT_PORTRAIT = 1;
    static constexpr short DMORIENT_LANDSCAPE = 2;
    static constexpr short DMCOLOR_MONOCHROME = 1;
    static constexpr short DMCOLOR_COLOR = 2;
    // Negative print qualities.
    static constexpr short DMRES_DRAFT = -1;
    static constexpr short DMRES_LOW = -2;
    static constexpr short DMRES_MEDIUM = -3;
    static constexpr short DMRES_HIGH = -4;

    TSettingsBlock() = default;
    // Takes a stored block as it is (it may be shorter or longer than a driver's).
    explicit TSettingsBlock(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    // An empty block of totalSize bytes (at least the public part) for that device.
    static TSettingsBlock Create(const QString& deviceName, int totalSize);

    bool IsNull() const { return m_bytes.isEmpty(); }
    int Size() const { return int(m_bytes.size()); }
    const QByteArray& Bytes() const { return m_bytes; }
    QByteArray& Bytes() { return m_bytes; }

    // Little-endian field access; reads outside the block give 0, writes outside it do nothing.
    quint16 U16(int offset) const;
    qint16 I16(int offset) const { return qint16(U16(offset)); }
    quint32 U32(int offset) const;
    void SetU16(int offset, quint16 value);
    void SetI16(int offset, qint16 value) { SetU16(offset, quint16(value)); }
    void SetU32(int offset, quint32 value);

    QString DeviceName() const;
    void SetDeviceName(const QString& name); // cut to 31 units
    QString FormName() const;
    void SetFormName(const QString& name);

    quint32 Fields() const { return U32(kFields); }
    void SetFields(quint32 fields) { SetU32(kFields, fields); }
    bool Has(quint32 flag) const { return (Fields() & flag) != 0; }
    short Orientation() const { return I16(kOrientation); }
    short PaperSize() const { return I16(kPaperSize); }
    short Copies() const { return I16(kCopies); }
    short PrintQuality() const { return I16(kPrintQuality); }
    short Color() const { return I16(kColor); }
    short YResolution() const { return I16(kYResolution); }
    quint32 MediaType() const { return U32(kMediaType); }

    // The private part's entries, in order; entries that do not parse are left out.
    QList<QPair<QString, QString>> PrivateOptions() const;
    // Replaces the private part's entries. False (block unchanged) when they do not fit.
    bool SetPrivateOptions(const QList<QPair<QString, QString>>& options);
    QString PrivateOption(const QString& name) const;
    bool SetPrivateOption(const QString& name, const QString& value);

private:
    QByteArray m_bytes;
};
