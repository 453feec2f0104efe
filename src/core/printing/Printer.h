#pragma once

#include "core/printing/PrintSystem.h"
#include "core/printing/SettingsBlock.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

// Device capabilities of the current printer with its current settings block, in device pixels.
struct TDeviceCaps {
    int LogPixelsX = 0;      // LOGPIXELSX
    int LogPixelsY = 0;      // LOGPIXELSY
    int PhysicalWidth = 0;   // PHYSICALWIDTH: the whole sheet, in the block's orientation
    int PhysicalHeight = 0;  // PHYSICALHEIGHT
    int PhysicalOffsetX = 0; // PHYSICALOFFSETX: the printable region's left edge
    int PhysicalOffsetY = 0; // PHYSICALOFFSETY
    int HorzRes = 0;         // printable width (the printer object's PageWidth)
    int VertRes = 0;         // printable height (PageHeight)
    bool Landscape = false;
};

// The program's one printer object: the installed printers, the current printer and its current
// settings block. Making another printer current gives it the driver's default block; making the
// current printer current again changes nothing. Used from the main thread, and by the print worker
// while the main thread waits for it. What has to ask the print system (the list, a printer not opened
// yet) throws TPrintSystemTimeout when the system does not answer in time, and changes nothing.
class TPrinter {
public:
    explicit TPrinter(std::shared_ptr<IPrintSystem> system);

    // Reads the list of installed printers anew (it is read once at first use otherwise).
    void Refresh();
    // Takes the list of installed printers as the system gave it elsewhere; the current printer stays
    // current (with its block) while it is installed, and what is known of a printer that went is
    // forgotten, so one that comes back is opened afresh. Nothing changes when the list is the same.
    void SetInstalled(const QStringList& printers);
    const QStringList& Printers();
    // Index of the printer of that name, letter case ignored; -1 when not installed.
    int IndexOf(const QString& name);

    // The current printer's index; -1 when there is none. Setting -1 takes the system's default
    // printer (or the first one).
    int PrinterIndex();
    void SetPrinterIndex(int index);

    // Makes the named device current and hands it the given block (which it owns from then on). An
    // unknown device leaves the current printer as it is and throws TPrintError.
    void SetPrinter(const QString& device, const QString& driver, const QString& port,
                    const TSettingsBlock& devMode);
    QString Device();
    QString Driver();
    QString Port();

    // The current settings block; changes made through it are the printer's from then on.
    TSettingsBlock& SettingsBlock();
    // The size of the current driver's complete block.
    int SettingsBlockSize();
    // The driver's default block for the current printer.
    TSettingsBlock DefaultSettingsBlock();

    // The current driver: its papers and options. Null when there is no printer.
    IPrinterDriver* CurrentDriver();

    TDeviceCaps DeviceCaps();
    bool Landscape() { return DeviceCaps().Landscape; }
    int PageWidth() { return DeviceCaps().HorzRes; }
    int PageHeight() { return DeviceCaps().VertRes; }

    QString Title;
    // The copies field of the current block.
    int Copies();
    void SetCopies(int copies);

    // Throws TPrintError when the current block names a paper the driver no longer offers: such a block
    // prints on no other paper in its place.
    void CheckPaper();
    // Starts a job titled Title with the current block; throws TPrintError (CheckPaper's among them).
    std::unique_ptr<IPrintJob> BeginDoc();
    // The entries of the block that BeginDoc left out of its job (TJobTicket::Dropped), to be logged:
    // given once for each printer and set of entries, then empty until another set is left out.
    QStringList TakeDroppedOptions();

    // The job one block asks for (for tests and the properties dialog).
    static TJobTicket TicketFor(const IPrinterDriver& driver, const TSettingsBlock& devMode);
    static TDeviceCaps CapsFor(const IPrinterDriver& driver, const TSettingsBlock& devMode);
    static TSettingsBlock DefaultSettingsBlockFor(const IPrinterDriver& driver);
    static int SettingsBlockSizeFor(const IPrinterDriver& driver);

private:
    IPrinterDriver* DriverFor(const QString& name);
    void EnsureCurrent();

    std::shared_ptr<IPrintSystem> m_system;
    bool m_listed = false;
    QStringList m_printers;
    QHash<QString, std::shared_ptr<IPrinterDriver>> m_drivers;
    int m_index = -1;
    TSettingsBlock m_devMode;
    QStringList m_dropped;       // left out by the last job and not taken yet
    QSet<QString> m_droppedTold; // printer and entries, for each set given once
};

// The program's printer object. Tests may install their own print system before first use.
TPrinter& Printer();
void SetPrintSystem(std::shared_ptr<IPrintSystem> system);
// The print system the program's printer object uses (CUPS unless a test installed its own); other
// printer objects, such as the print engine's, are made on it.
std::shared_ptr<IPrintSystem> PrintSystem();
