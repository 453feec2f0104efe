// The printer in turn: each picture goes to the next usable printer of its format, in the format's
// list order, wrapping round, across orders, as long as the format stays the same.
#include "common/Path.h"
#include "formats/FormatStore.h"
#include "formats/PrinterBindings.h"
#include "formats/PrinterSetup.h"
#include "spool/Spooler.h"
#include "spool/TTH.h"

#include <stdexcept>

void TSpooler::SetFormatInHand(const QString& formatName) {
    const std::lock_guard lock(m_turnMutex);
    m_formatInHand = formatName;
}

bool TSpooler::InitFPrinter(TTH& worker) {
    QString chosen;
    {
        const std::lock_guard lock(m_turnMutex);
        if (m_formatInHand != CurrentFormatName) {
            PrinterRotationIndex = 0;
            m_formatInHand = CurrentFormatName;
        }
        // The format's printers as they stand now.
        const QList<TPrinterBinding> printers = ReadFormatPrinters(Path.Formats, CurrentFormatName);
        const int count = int(printers.size());
        if (count == 0)
            throw std::runtime_error("the format has no printers");
        // The list may have become shorter since the turn last moved on: start again at the first printer.
        if (PrinterRotationIndex >= count || PrinterRotationIndex < 0)
            PrinterRotationIndex = 0;
        for (int tried = 0; tried < count && chosen.isEmpty(); ++tried) {
            const TPrinterBinding& printer = printers.at(PrinterRotationIndex);
            PrinterRotationIndex = (PrinterRotationIndex + 1) % count;
            if (printer.Active && m_printer.IndexOf(printer.Name) >= 0)
                chosen = printer.Name;
        }
    }
    if (chosen.isEmpty()) {
        worker.SyncLog(QStringLiteral("Принеров не найдено. Работа прекращена."));
        worker.SyncStopSpool();
        return false;
    }

    // The printer is made current with its corrections, colour settings and saved driver settings.
    m_printer.SetPrinterIndex(m_printer.IndexOf(chosen));
    const TPrinterParams params = ReadPrinterParams(Path.Formats, CurrentFormatName, chosen);
    Q_EMIT printerChosen(CurrentFormatName, chosen);
    try {
        TPrinterSetup(m_printer).LoadSetup(PrinterSetupFile(Path.Formats, CurrentFormatName, chosen));
    } catch (const std::exception&) {
        // A printer whose saved settings could not be restored prints nothing with settings that are
        // not its own.
        worker.SyncLog(QStringLiteral("Ошибка смены режима печати принтера."));
        worker.SyncStopSpool();
        return false;
    }
    worker.SetCoords(params.ShiftX, params.ShiftY, params.ShiftW, params.ShiftH);
    worker.FColourEnabled = params.ActiveICM;
    worker.FICM = params.ICM;
    worker.FSettings = Settings();
    Q_EMIT pictureInHand(worker.FOrderName, worker.FFileName);
    return true;
}
