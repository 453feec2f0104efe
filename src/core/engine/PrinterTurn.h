#pragma once

#include "core/engine/MediaCounters.h"
#include "core/engine/PrinterStates.h"
#include "core/printing/PrintSystem.h"
#include "core/printing/Printer.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class IEngineHost;
struct TPictureInHand;

// The printer in turn: each picture goes to the next usable printer of its format, in the format's
// list order, wrapping round, across orders, as long as the format stays the same. Usable is ticked
// for the format, installed now and able to take a picture now; the printers' states come from one
// look at the system per pass. The turn owns the engine's printer object (the window's is another).
class TPrinterTurn : public QObject {
    Q_OBJECT

public:
    // What the turn found for a picture.
    enum class TChoice {
        Chosen,   // a printer is ready with its settings
        Wait,     // the format's printers are bound and active, but none can take a picture now
        NoPrinter // none is bound and active, or its settings could not be restored (logged, spooler stopped)
    };

    TPrinterTurn(std::shared_ptr<IPrintSystem> system, IEngineHost& host);

    // ---- the printers as they are now
    // Asks the system once for its queues and their states: a printer removed is no longer installed,
    // one added is, the changes of the bound printers are logged, the queue page's list is sent.
    void RefreshPrinters();
    // The printing system did not answer a request in time: logged once for as long as it stays silent,
    // and the printers count as unreachable (nothing is chosen, nothing is sent) until a look at them is
    // answered again.
    void ReportSilence(const TPrintSystemTimeout& timeout);
    // Whether the system has not answered since a request ran out of time.
    bool SystemSilent() const { return m_systemSilent; }
    // Whether the installed printer of that name can take a picture now.
    bool PrinterUsable(const QString& name);
    // Whether pictures of the format wait for a printer: some are bound and active, none usable now.
    bool FormatWaits(const QString& formatName);

    // ---- one choice of a picture
    // A new choice begins: each format is looked at once in it.
    void BeginChoice() { m_formatsLooked.clear(); }
    // FormatWaits, looked at once per choice; a wait's start and end are logged once.
    bool FormatWaitsThisChoice(const QString& formatName);

    // ---- the turn
    // The format the operator has in front of him: a picture of another format starts that format's
    // turn at its first printer, one of this format goes on with the turn.
    void SetFormatInHand(const QString& formatName);
    // Where the turn stands in the format's list (a position past the list's end starts again at the
    // first printer).
    void SetPosition(int position);
    // Chooses the next usable printer of the format, makes it current with its saved driver settings
    // and gives the picture its corrections and colour settings. A printer passed over keeps its place
    // in the turn. One with fewer prints left than the picture's copies is passed over while another
    // usable printer of the format has enough (or is not counted); with none, the picture goes to the
    // first usable one as always. Throws when the format has no printers at all.
    TChoice ChoosePrinter(const QString& formatName, TPictureInHand& picture, int copies = 0);
    // The prints left on each printer's media.
    TMediaCounters& Media() { return m_media; }
    // The prints left on that printer now (-1: unknown).
    int RemainingOn(const QString& name);
    // The engine's own printer object.
    TPrinter& Printer() { return m_printer; }

Q_SIGNALS:
    // The printer chosen for the picture in hand, before its saved settings are restored.
    void printerChosen(const QString& formatName, const QString& printerName);
    // The printers bound to formats with their states, when anything of it changes.
    void printerStatesChanged(const QList<TPrinterView>& printers);
    // The system's list of printers changed (a printer added or removed).
    void installedPrintersChanged(const QStringList& printers);

private:
    // Takes one look at the printers' states as the current one (unreachable: nothing known).
    void ApplySnapshot(const TPrintersSnapshot& snapshot);
    // The printers active in any format, each once, in the formats' order.
    static QStringList BoundPrinters();

    std::shared_ptr<IPrintSystem> m_system;
    IEngineHost& m_host;
    TPrinter m_printer;
    TMediaCounters m_media;

    std::mutex m_turnMutex;
    QString m_formatInHand;
    int m_position = 0; // the format's printer whose turn is next

    std::mutex m_printersMutex;
    TPrinterWatch m_watch;
    QStringList m_installed;
    bool m_installedKnown = false;
    QList<TPrinterView> m_publishedViews;
    QSet<QString> m_lowReported; // printers whose low media has been logged
    std::atomic<bool> m_systemSilent{false};
    QSet<QString> m_waitingFormats;       // formats whose wait has been logged
    QHash<QString, bool> m_formatsLooked; // formats looked at in this choice -> whether they wait
};
