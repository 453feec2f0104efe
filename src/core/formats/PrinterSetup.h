#pragma once

#include <QString>
#include <stdexcept>

class TSettingsBlock;
class TPrinter;

// A .prt file that cannot be written or read; the message names the file and the reason.
class TPrinterSetupError : public std::runtime_error {
public:
    TPrinterSetupError(const QString& fileName, const QString& reason);
    const QString& FileName() const { return m_fileName; }

private:
    QString m_fileName;
};

// A printer's names and driver settings block saved in a .prt file. Little-endian layout:
//   0     Device   256 UTF-16 units: the name (at most 255 units) and a terminating zero, zeros after
//   512   Driver   same form
//   1024  Port     same form
//   1536  DeviceModeSize, signed 32 bits
//   1540  the settings block, DeviceModeSize bytes
// The file is exactly 1540 + DeviceModeSize bytes. One object serves a single save or load.
class TPrinterSetup {
public:
    static constexpr int kNameUnits = 256;
    static constexpr int kDeviceOffset = 0;
    static constexpr int kDriverOffset = 512;
    static constexpr int kPortOffset = 1024;
    static constexpr int kSizeOffset = 1536;
    static constexpr int kHeaderSize = 1540;

    // Works on the given printer object (the program's one, Printer(), by default).
    explicit TPrinterSetup(TPrinter& printer);
    TPrinterSetup();

    QString Device;
    QString Driver;
    QString Port;
    // The printer object's current settings block (owned by the printer object); null without a printer.
    TSettingsBlock* DeviceMode = nullptr;

    // Copies the current printer's names and block into the fields.
    void Refresh();
    // Writes the current printer's names and its block, sized to what its driver reports, replacing
    // the file atomically. Throws TPrinterSetupError.
    void SaveSetup(const QString& fileName);
    // When the file exists, makes the printer stored in it current with the stored block, read into a
    // block of the size the current printer's driver reports (cut or zero-filled). A missing file
    // changes nothing. Throws TPrinterSetupError for a file that cannot be read or is too short, and
    // TPrintError when the stored printer is not installed.
    void LoadSetup(const QString& fileName);

private:
    TPrinter& m_printer;
};

// Selects a paper in the current settings block for a new format, whose width is the paper's longer
// side: dmPaperSize := code with the paper's keyword in the private part, dmFields := DM_ORIENTATION |
// DM_PAPERSIZE and no other flag, dmOrientation := landscape, or portrait for a paper the driver
// declares wider than tall (the page then has the format's shape either way). Nothing happens when
// there is no current printer. The printer object is not told otherwise.
void SetSettingsBlockPaperSize(TPrinter& printer, qint16 code);

// A printer bound to a format without saved settings of its own prints with its driver's defaults on
// the paper of the format's size (either way round, within a millimetre), set as above. False when the
// queue offers no such paper: the driver's default paper stays.
bool UseDriverDefaults(TPrinter& printer, double widthMm, double heightMm);
