// The printer in turn: each picture goes to the next usable printer of its format, in the format's
// list order, wrapping round, across orders, as long as the format stays the same. Usable is ticked
// for the format, installed now and able to take a picture now; the printers' states come from one
// look at the system per pass.
#include "common/Path.h"
#include "formats/FormatStore.h"
#include "formats/PrinterBindings.h"
#include "formats/PrinterSetup.h"
#include "spool/Spooler.h"
#include "spool/TTH.h"

#include <QFileInfo>
#include <stdexcept>

void TSpooler::SetFormatInHand(const QString& formatName) {
    const std::lock_guard lock(m_turnMutex);
    m_formatInHand = formatName;
}

QStringList TSpooler::BoundPrinters() {
    QStringList printers;
    for (const QString& format : ListFormatNames(Path.Formats))
        for (const TPrinterBinding& printer : ReadFormatPrinters(Path.Formats, format))
            if (printer.Active && !printers.contains(printer.Name))
                printers << printer.Name;
    return printers;
}

void TSpooler::RefreshPrinters() {
    TPrintersSnapshot snapshot;
    try {
        if (m_system)
            snapshot = m_system->Snapshot();
    } catch (const TPrintSystemTimeout& timeout) {
        ReportSilence(timeout);
        return;
    }
    ApplySnapshot(snapshot);
}

void TSpooler::ReportSilence(const TPrintSystemTimeout& timeout) {
    if (!m_systemSilent)
        Log(QStringLiteral("Система печати не отвечает: ") + QString::fromUtf8(timeout.what()));
    m_systemSilent = true;
    // Nothing more goes to it until it answers: to the printer turn it is out of reach.
    ApplySnapshot(TPrintersSnapshot());
}

void TSpooler::ApplySnapshot(const TPrintersSnapshot& snapshot) {
    if (snapshot.Reachable) {
        m_systemSilent = false;
        QStringList installed;
        for (const TPrinterStatus& status : snapshot.Printers)
            installed << status.Name;
        m_printer.SetInstalled(installed);
        // Sent on the first answer too: the window's list may have been read while the system was down.
        if (!m_installedKnown || installed != m_installed) {
            m_installedKnown = true;
            m_installed = installed;
            Q_EMIT installedPrintersChanged(installed);
        }
    }
    const QStringList bound = BoundPrinters();
    QStringList lines;
    QList<TPrinterView> views;
    {
        const std::lock_guard lock(m_printersMutex);
        lines = m_watch.Update(snapshot, bound);
        views = m_watch.Views();
    }
    for (const QString& line : lines)
        Log(line);
    if (views != m_publishedViews) {
        m_publishedViews = views;
        Q_EMIT printerStatesChanged(views);
    }
}

bool TSpooler::PrinterUsable(const QString& name) {
    const int index = m_printer.IndexOf(name);
    if (index < 0)
        return false;
    const QString installed = m_printer.Printers().at(index);
    const std::lock_guard lock(m_printersMutex);
    return m_watch.Usable(installed);
}

bool TSpooler::FormatWaits(const QString& formatName) {
    bool anyActive = false;
    for (const TPrinterBinding& printer : ReadFormatPrinters(Path.Formats, formatName)) {
        if (!printer.Active)
            continue;
        anyActive = true;
        if (PrinterUsable(printer.Name))
            return false;
    }
    return anyActive;
}

TSpooler::TChoice TSpooler::InitFPrinter(TTH& worker) {
    QString chosen;
    bool anyActive = false;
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
            anyActive = anyActive || printer.Active;
            if (printer.Active && PrinterUsable(printer.Name))
                chosen = printer.Name;
        }
    }
    if (chosen.isEmpty() && anyActive)
        return TChoice::Wait; // the turn goes on when a printer is back
    if (chosen.isEmpty()) {
        worker.SyncLog(QStringLiteral("Принеров не найдено. Работа прекращена."));
        worker.SyncStopSpool();
        return TChoice::NoPrinter;
    }

    // The printer is made current with its corrections, colour settings and saved driver settings.
    m_printer.SetPrinterIndex(m_printer.IndexOf(chosen));
    const TPrinterParams params = ReadPrinterParams(Path.Formats, CurrentFormatName, chosen);
    Q_EMIT printerChosen(CurrentFormatName, chosen);
    try {
        const QString setupFile = PrinterSetupFile(Path.Formats, CurrentFormatName, chosen);
        if (QFileInfo::exists(setupFile)) {
            TPrinterSetup(m_printer).LoadSetup(setupFile);
        } else {
            // No settings saved for it: the driver's, never those the last picture left.
            const TFormatParams format = ReadFormatParams(Path.Formats, CurrentFormatName);
            if (!UseDriverDefaults(m_printer, format.Width, format.Height))
                LogOnce(setupFile, QStringLiteral("Принтер ") + chosen +
                                       QStringLiteral(": нет бумаги формата \"") + CurrentFormatName +
                                       QStringLiteral("\", печать на бумаге драйвера по умолчанию"));
        }
    } catch (const TPrintSystemTimeout&) {
        throw; // not the settings' fault: the picture waits until the system answers
    } catch (const std::exception&) {
        // A printer whose saved settings could not be restored prints nothing with settings that are
        // not its own.
        worker.SyncLog(QStringLiteral("Ошибка смены режима печати принтера."));
        worker.SyncStopSpool();
        return TChoice::NoPrinter;
    }
    worker.SetCoords(params.ShiftX, params.ShiftY, params.ShiftW, params.ShiftH);
    worker.FColourEnabled = params.ActiveICM;
    worker.FICM = params.ICM;
    worker.FSettings = Settings();
    Q_EMIT pictureInHand(worker.FOrderName, worker.FFileName);
    return TChoice::Chosen;
}
