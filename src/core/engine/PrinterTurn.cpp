// The printer in turn and the printers' states as one look at the system per pass tells them.
#include "core/engine/PrinterTurn.h"

#include "core/engine/EngineHost.h"
#include "core/engine/PictureInHand.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PrinterBindings.h"
#include "core/formats/PrinterSetup.h"
#include "core/system/Path.h"

#include <QFileInfo>
#include <stdexcept>

// m_system takes its copy of the pointer before m_printer receives the moved one; this holds only
// because m_system is declared before m_printer, since members are initialised in declaration
// order.
TPrinterTurn::TPrinterTurn(std::shared_ptr<IPrintSystem> system, IEngineHost& host)
    : m_system(system), m_host(host), m_printer(std::move(system)) {}

// Guarded by the same mutex ChoosePrinter holds while it reads and moves the turn, so a format set
// here never lands halfway through a choice.
void TPrinterTurn::SetFormatInHand(const QString& formatName) {
    const std::lock_guard lock(m_turnMutex);
    m_formatInHand = formatName;
}

void TPrinterTurn::SetPosition(int position) {
    const std::lock_guard lock(m_turnMutex);
    m_position = position;
}

// The format files are read anew on each call. A printer bound to several formats appears once, at
// the place of the first format that lists it active; inactive bindings are skipped.
QStringList TPrinterTurn::BoundPrinters() {
    QStringList printers;
    for (const QString& format : ListFormatNames(Path.Formats))
        for (const TPrinterBinding& printer : ReadFormatPrinters(Path.Formats, format))
            if (printer.Active && !printers.contains(printer.Name))
                printers << printer.Name;
    return printers;
}

// Only a timeout is caught here; any other exception from Snapshot reaches the caller. Without a
// system, the default snapshot is applied.
void TPrinterTurn::RefreshPrinters() {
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

// The line is logged only on the step from answering to silent, so repeated timeouts add nothing
// to the log until an answered look clears m_systemSilent.
void TPrinterTurn::ReportSilence(const TPrintSystemTimeout& timeout) {
    if (!m_systemSilent)
        m_host.Log(QStringLiteral("Система печати не отвечает: ") + QString::fromUtf8(timeout.what()));
    m_systemSilent = true;
    // Nothing more goes to it until it answers: to the printer turn it is out of reach.
    ApplySnapshot(TPrintersSnapshot());
}

void TPrinterTurn::ApplySnapshot(const TPrintersSnapshot& snapshot) {
    if (snapshot.Reachable) {
        m_systemSilent = false;
        QStringList installed;
        for (const TPrinterStatus& status : snapshot.Printers)
            installed << status.Name;
        // The printer object's installed list is refreshed on every answered look, while the
        // signal below goes out only on a change or the first answer.
        m_printer.SetInstalled(installed);
        // Sent on the first answer too: the window's list may have been read while the system was down.
        if (!m_installedKnown || installed != m_installed) {
            m_installedKnown = true;
            m_installed = installed;
            Q_EMIT installedPrintersChanged(installed);
        }
    }
    // The bindings are read before the lock is taken, so no file reading happens while
    // m_printersMutex is held.
    const QStringList bound = BoundPrinters();
    QStringList lines;
    QList<TPrinterView> views;
    {
        // The watch and the media counters are read together under one lock; the log lines are
        // written only after it is released.
        const std::lock_guard lock(m_printersMutex);
        lines = m_watch.Update(snapshot, bound);
        views = m_watch.Views();
        for (TPrinterView& view : views) {
            const std::optional<TPrinterStatus> status = m_watch.StatusOf(view.Name);
            view.Remaining = m_media.Remaining(view.Name, status ? &*status : nullptr);
            view.Threshold = m_media.Threshold(view.Name);
            // Example: Remaining 15 with Threshold 20 gives Low. Remaining -1 (unknown) is never
            // Low, whatever the threshold.
            view.Low = view.Remaining >= 0 && view.Remaining <= view.Threshold;
        }
    }
    for (const TPrinterView& view : std::as_const(views)) {
        // Low media is logged once per printer. The entry is dropped once the printer is no longer
        // low, so a later drop below the threshold is logged again.
        if (view.Low && !m_lowReported.contains(view.Name)) {
            m_lowReported.insert(view.Name);
            lines << QStringLiteral("Принтер %1: осталось мало отпечатков (%2)")
                         .arg(view.Name)
                         .arg(view.Remaining);
        } else if (!view.Low) {
            m_lowReported.remove(view.Name);
        }
    }
    for (const QString& line : lines)
        m_host.Log(line);
    // The comparison uses TPrinterView's defaulted equality, so a change in any field, including
    // Remaining, sends the list again.
    if (views != m_publishedViews) {
        m_publishedViews = views;
        Q_EMIT printerStatesChanged(views);
    }
}

// The name is looked up in the printer object's installed list. The watch is then asked with the
// installed spelling at that index, and a printer not installed is never usable.
bool TPrinterTurn::PrinterUsable(const QString& name) {
    const int index = m_printer.IndexOf(name);
    if (index < 0)
        return false;
    const QString installed = m_printer.Printers().at(index);
    const std::lock_guard lock(m_printersMutex);
    return m_watch.Usable(installed);
}

// This is true only when at least one binding is active and none of them is usable. A format with
// no active printer does not wait; ChoosePrinter answers NoPrinter for it instead.
bool TPrinterTurn::FormatWaits(const QString& formatName) {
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

// A cached answer returns before any logging. The start and end of a wait are therefore logged at
// most once per choice, and only when the answer flips between choices.
bool TPrinterTurn::FormatWaitsThisChoice(const QString& formatName) {
    const auto known = m_formatsLooked.constFind(formatName);
    if (known != m_formatsLooked.constEnd())
        return *known;
    const bool waits = FormatWaits(formatName);
    m_formatsLooked.insert(formatName, waits);
    if (waits && !m_waitingFormats.contains(formatName)) {
        m_waitingFormats.insert(formatName);
        m_host.Log(QStringLiteral("Нет готового принтера для формата «") + formatName +
                   QStringLiteral("»: ожидание"));
    } else if (!waits && m_waitingFormats.remove(formatName)) {
        m_host.Log(QStringLiteral("Принтер для формата «") + formatName +
                   QStringLiteral("» готов: печать продолжается"));
    }
    return waits;
}

// The status is copied under the lock and the media counters are asked outside it, as
// ApplySnapshot asks them inside; both take the status pointer or null when nothing is known.
int TPrinterTurn::RemainingOn(const QString& name) {
    std::optional<TPrinterStatus> status;
    {
        const std::lock_guard lock(m_printersMutex);
        status = m_watch.StatusOf(name);
    }
    return m_media.Remaining(name, status ? &*status : nullptr);
}

TPrinterTurn::TChoice TPrinterTurn::ChoosePrinter(const QString& formatName, TPictureInHand& picture,
                                                  int copies) {
    QString chosen;
    bool anyActive = false;
    QStringList shortOfMedia; // usable printers passed over for too few prints left
    {
        const std::lock_guard lock(m_turnMutex);
        if (m_formatInHand != formatName) {
            m_position = 0;
            m_formatInHand = formatName;
        }
        // The format's printers as they stand now.
        const QList<TPrinterBinding> printers = ReadFormatPrinters(Path.Formats, formatName);
        const int count = int(printers.size());
        if (count == 0)
            throw std::runtime_error(
                QStringLiteral("У формата «%1» нет принтеров").arg(formatName).toStdString());
        // The list may have become shorter since the turn last moved on: start again at the first printer.
        if (m_position >= count || m_position < 0)
            m_position = 0;
        int first = -1; // the first usable printer in turn
        int taken = -1;
        // The list is walked from the turn's position, wrapping round. Example: with 3 printers
        // and position 2, indices 2, 0, 1 are tried, stopping at the first usable one with enough
        // prints.
        for (int tried = 0; tried < count && taken < 0; ++tried) {
            const int index = (m_position + tried) % count;
            const TPrinterBinding& printer = printers.at(index);
            anyActive = anyActive || printer.Active;
            if (!printer.Active || !PrinterUsable(printer.Name))
                continue;
            if (first < 0)
                first = index;
            // With no copies given, remaining is -1, so the first usable printer is taken without
            // asking the counters; an unknown count is likewise taken.
            const int remaining = copies > 0 ? RemainingOn(printer.Name) : -1;
            if (remaining < 0 || remaining >= copies)
                taken = index;
            else
                shortOfMedia << QStringLiteral("%1 (осталось %2)").arg(printer.Name).arg(remaining);
        }
        // The skipped list is cleared, so the fallback to the first usable printer is not logged
        // as a skip.
        if (taken < 0) {
            taken = first; // no printer has enough: the next in turn, as without counting
            shortOfMedia.clear();
        }
        if (taken >= 0) {
            chosen = printers.at(taken).Name;
            // The turn moves to the printer after the one taken. Example: taken 2 of 3 gives
            // position 0.
            m_position = (taken + 1) % count;
        }
    }
    if (!chosen.isEmpty() && !shortOfMedia.isEmpty())
        m_host.Log(QStringLiteral("Мало отпечатков для %1 копий: пропущен %2; печать на %3 - %4")
                       .arg(copies)
                       .arg(shortOfMedia.join(QStringLiteral(", ")), chosen, picture.Job()));
    // Active bindings with none usable mean waiting. No usable printer and no active binding stops
    // the spooler.
    if (chosen.isEmpty() && anyActive)
        return TChoice::Wait; // the turn goes on when a printer is back
    if (chosen.isEmpty()) {
        m_host.Log(QStringLiteral("Принтеров не найдено. Работа прекращена."));
        m_host.StopSpool();
        return TChoice::NoPrinter;
    }

    // The printer is made current with its corrections, colour settings and saved driver settings.
    m_printer.SetPrinterIndex(m_printer.IndexOf(chosen));
    const TPrinterParams params = ReadPrinterParams(Path.Formats, formatName, chosen);
    // Sent before the settings are restored, so listeners hear of the choice even when restoring
    // fails below.
    Q_EMIT printerChosen(formatName, chosen);
    try {
        const QString setupFile = PrinterSetupFile(Path.Formats, formatName, chosen);
        if (QFileInfo::exists(setupFile)) {
            TPrinterSetup(m_printer).LoadSetup(setupFile);
        } else {
            // No settings saved for it: the driver's, never those the last picture left.
            const TFormatParams format = ReadFormatParams(Path.Formats, formatName);
            // A missing paper size is logged once, keyed by the setup file's path.
            if (!UseDriverDefaults(m_printer, format.Width, format.Height))
                m_host.LogOnce(setupFile, QStringLiteral("Принтер ") + chosen +
                                              QStringLiteral(": нет бумаги формата «") + formatName +
                                              QStringLiteral("», печать на бумаге драйвера по умолчанию"));
        }
    } catch (const TPrintSystemTimeout&) {
        // Rethrown to the caller, so a silent system is not taken for broken settings and the
        // spooler is not stopped.
        throw; // not the settings' fault: the picture waits until the system answers
    } catch (const std::exception&) {
        // A printer whose saved settings could not be restored prints nothing with settings that are
        // not its own.
        m_host.Log(QStringLiteral("Ошибка смены режима печати принтера."));
        m_host.StopSpool();
        return TChoice::NoPrinter;
    }
    // The picture is given its corrections and colour only after the settings were restored; on
    // failure it is left as it was.
    picture.Corrections = {params.ShiftX, params.ShiftY, params.ShiftW, params.ShiftH};
    picture.ColourEnabled = params.ActiveICM;
    picture.Colour = params.ICM;
    picture.Settings = m_host.Settings();
    return TChoice::Chosen;
}
