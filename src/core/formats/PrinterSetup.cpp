#include "core/formats/PrinterSetup.h"

#include "core/files/FileSizeLimit.h"
#include "core/printing/Printer.h"
#include "core/printing/SettingsBlock.h"
#include "core/printing/SettingsBlockOptions.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

TPrinterSetupError::TPrinterSetupError(const QString& fileName, const QString& reason)
    : std::runtime_error(u"Файл настроек принтера «%1»: %2"_s.arg(fileName, reason).toStdString()),
      m_fileName(fileName) {}

namespace {

constexpr int kNameBytes = TPrinterSetup::kNameUnits * 2;

// The name cut to 255 units (never between the halves of a surrogate pair), a zero unit, zeros after.
QByteArray EncodeName(const QString& name) {
    qsizetype length = std::min<qsizetype>(name.size(), TPrinterSetup::kNameUnits - 1);
    if (length < name.size() && length > 0 && name.at(length - 1).isHighSurrogate())
        --length;
    QByteArray field(kNameBytes, '\0');
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = name.at(i).unicode();
        field[2 * i] = char(unit & 0xFF);
        field[2 * i + 1] = char(unit >> 8);
    }
    return field;
}

// The units up to the first zero; whatever follows it is ignored.
QString DecodeName(const QByteArray& header, int offset) {
    QString name;
    for (int i = 0; i < TPrinterSetup::kNameUnits; ++i) {
        const auto low = quint8(header.at(offset + 2 * i));
        const auto high = quint8(header.at(offset + 2 * i + 1));
        const auto unit = char16_t(low | (high << 8));
        if (unit == 0)
            break;
        name.append(QChar(unit));
    }
    return name;
}

QByteArray EncodeInt32(qint32 value) {
    const auto bits = quint32(value);
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((bits >> (8 * i)) & 0xFF);
    return bytes;
}

qint32 DecodeInt32(const QByteArray& bytes, int offset) {
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= quint32(quint8(bytes.at(offset + i))) << (8 * i);
    return qint32(bits);
}

} // namespace

TPrinterSetup::TPrinterSetup(TPrinter& printer) : m_printer(printer) {}

TPrinterSetup::TPrinterSetup() : TPrinterSetup(Printer()) {}

void TPrinterSetup::Refresh() {
    Device = m_printer.Device();
    Driver = m_printer.Driver();
    Port = m_printer.Port();
    DeviceMode = Device.isEmpty() ? nullptr : &m_printer.SettingsBlock();
}

void TPrinterSetup::SaveSetup(const QString& fileName) {
    Refresh();
    const int size = m_printer.SettingsBlockSize();
    if (DeviceMode == nullptr || size <= 0)
        throw TPrinterSetupError(fileName, u"принтер не выбран, сохранять нечего"_s);

    // The block as large as the driver says its blocks are, whatever size the current one has.
    QByteArray block = DeviceMode->Bytes().left(size);
    block.append(QByteArray(size - block.size(), '\0'));
    QByteArray data;
    data.reserve(kHeaderSize + size);
    data += EncodeName(Device);
    data += EncodeName(Driver);
    data += EncodeName(Port);
    data += EncodeInt32(size);
    data += block;

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw TPrinterSetupError(fileName, file.errorString());
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw TPrinterSetupError(fileName, reason);
    }
    if (!file.commit())
        throw TPrinterSetupError(fileName, file.errorString());
}

void TPrinterSetup::LoadSetup(const QString& fileName) {
    Refresh();
    if (!QFileInfo::exists(fileName))
        return;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw TPrinterSetupError(fileName, file.errorString());
    // A header and one settings block are a few kilobytes: a file far larger is not a printer's settings.
    if (const qint64 size = file.size(); size > kMaxStoreFileBytes) {
        ReportTooLarge(fileName, size);
        throw TPrinterSetupError(fileName, u"файл слишком велик (%1), не прочитан"_s.arg(SizeText(size)));
    }
    // The block is read into one of the size the current printer's driver keeps.
    const int size = m_printer.SettingsBlockSize();
    if (size <= 0)
        throw TPrinterSetupError(fileName, u"принтер не выбран, настройки некуда применить"_s);

    const QByteArray header = file.read(kHeaderSize);
    if (header.size() != kHeaderSize)
        throw TPrinterSetupError(fileName, u"ошибка чтения: файл короче своего заголовка"_s);
    const qint32 storedSize = DecodeInt32(header, kSizeOffset);
    if (storedSize < 0 || file.size() < qint64(kHeaderSize) + storedSize)
        throw TPrinterSetupError(fileName, u"ошибка чтения: блок настроек неполный"_s);
    const int readSize = std::min(int(storedSize), size);
    QByteArray block = file.read(readSize);
    if (block.size() != readSize)
        throw TPrinterSetupError(fileName, u"ошибка чтения: %1"_s.arg(file.errorString()));
    block.append(QByteArray(size - readSize, '\0'));

    // The port is the current printer's: the stored one is not used.
    m_printer.SetPrinter(DecodeName(header, kDeviceOffset), DecodeName(header, kDriverOffset), Port,
                         TSettingsBlock(block));
}

void SetSettingsBlockPaperSize(TPrinter& printer, qint16 code) {
    const IPrinterDriver* driver = printer.CurrentDriver();
    if (driver == nullptr)
        return;
    TSettingsBlock& devMode = printer.SettingsBlock();
    if (devMode.IsNull())
        return;
    const QList<TPaper> papers = driver->Papers();
    const auto paper = std::find_if(papers.cbegin(), papers.cend(),
                                    [code](const TPaper& p) { return p.Code == quint16(code); });
    // The format's width is the paper's longer side: the page is turned when the driver declares the
    // paper taller than wide, and left as it is when the driver declares it wider than tall already.
    const bool declaredWide = paper != papers.cend() && paper->WidthTenths > paper->HeightTenths;
    devMode.SetFields(TSettingsBlock::DM_ORIENTATION | TSettingsBlock::DM_PAPERSIZE);
    devMode.SetI16(TSettingsBlock::kOrientation,
                   declaredWide ? TSettingsBlock::DMORIENT_PORTRAIT : TSettingsBlock::DMORIENT_LANDSCAPE);
    if (paper != papers.cend())
        SettingsBlockOptions::SetPaper(devMode, *paper);
    else
        SettingsBlockOptions::SetPaperCode(devMode, quint16(code));
}

bool UseDriverDefaults(TPrinter& printer, double widthMm, double heightMm) {
    const IPrinterDriver* driver = printer.CurrentDriver();
    if (driver == nullptr)
        return false;
    printer.SettingsBlock() = printer.DefaultSettingsBlock();
    // The paper nearest the format's size, either way round, within a millimetre on each side.
    const auto distance = [&](const TPaper& paper) {
        const double straight = std::max(std::abs(paper.WidthTenths - widthMm * 10),
                                         std::abs(paper.HeightTenths - heightMm * 10));
        const double turned = std::max(std::abs(paper.WidthTenths - heightMm * 10),
                                       std::abs(paper.HeightTenths - widthMm * 10));
        return std::min(straight, turned);
    };
    const QList<TPaper> papers = driver->Papers();
    const TPaper* best = nullptr;
    for (const TPaper& paper : papers) {
        if (distance(paper) <= 10 && (best == nullptr || distance(paper) < distance(*best)))
            best = &paper;
    }
    if (best == nullptr)
        return false;
    SetSettingsBlockPaperSize(printer, qint16(best->Code));
    return true;
}
