// The window's side of the print engine: the START/STOP button, and what the engine reports turned into
// captions, the status word, the queue lists, the picture in hand and its previews.
#include "app/ImageView.h"
#include "app/QarnServer.h"
#include "app/QueueTree.h"
#include "platform/Printer.h"
#include "spool/TTH.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// Replaces every row, so the former selection is not kept.
void ShowList(QListWidget* list, const QStringList& items) {
    list->clear();
    list->addItems(items);
}
} // namespace

void TQarnServer::ConnectSpooler() {
    // All engine reports become widget changes here; the constructor makes these connections once,
    // after SetOperator and before OpenJournal.
    connect(Spooler.get(), &TSpooler::logLine, this, &TQarnServer::Log);
    connect(Spooler.get(), &TSpooler::stateChanged, this, &TQarnServer::SpoolerStateChanged);
    connect(Spooler.get(), &TSpooler::statusWord, this, [this](const QString& word) {
        // A word that arrives after a stop is no longer true.
        if (Spooler->SpoolActive)
            lbStatus->setText(word);
    });
    connect(Spooler.get(), &TSpooler::ordersChanged, this,
            [this](const QStringList& orders) { ShowList(lbOrders, orders); });
    connect(Spooler.get(), &TSpooler::picturesChanged, this,
            [this](const QStringList& pictures) { ShowList(lbFiles, pictures); });
    connect(Spooler.get(), &TSpooler::printerChosen, this,
            [this](const QString& format, const QString& printer) {
                // Guarded hands an exception from ShowPrinterInHand to ShowException rather than
                // letting it leave the slot. Capturing by reference works because Guarded calls
                // the handler before returning.
                Guarded([&] { ShowPrinterInHand(format, printer); });
            });
    connect(Spooler.get(), &TSpooler::pictureInHand, this, [this](const QString& order, const QString& file) {
        lbOrdNumber->setText(order);
        lbPrintFile->setText(file);
    });
    connect(Spooler.get(), &TSpooler::pictureCleared, this, &TQarnServer::ClearLabels);
    // The engine's finished preview images go straight to the two image controls, without passing
    // through this window's methods.
    connect(Spooler.get(), &TSpooler::leftPreview, IM, &ImageView::setImage);
    connect(Spooler.get(), &TSpooler::rightPreview, imToPrint, &ImageView::setImage);
    // Each toggle sends the whole settings set to the engine again, not just the changed flag.
    connect(cbTestPrint, &QCheckBox::toggled, this, &TQarnServer::HandOverSettings);
    connect(cbContinueOnFileError, &QCheckBox::toggled, this, &TQarnServer::HandOverSettings);
    connect(Spooler.get(), &TSpooler::printerStatesChanged, this, &TQarnServer::ShowPrinterStates);
    connect(Spooler.get(), &TSpooler::queueViewChanged, this,
            [this](const QList<TOrderView>& orders) { ShowQueueTree(tvQueue, orders); });
    connect(Spooler.get(), &TSpooler::installedPrintersChanged, this, [this] {
        // The format page and the wizard see the printers the engine sees (a system that stopped
        // answering just now is reported).
        Guarded([this] {
            // The printer list is refreshed before TestEnabled so that the enabling reflects the
            // printers now known.
            Printer().Refresh();
            TestEnabled();
        });
    });
    // The printers' states are looked at while the queue page shows.
    const auto watch = [this] { Spooler->SetPrintersWatched(pcMain->currentIndex() == 0); };
    connect(pcMain, &QTabWidget::currentChanged, this, watch);
    // Called once now as well, since currentChanged fires only on later tab switches.
    watch();
}

void TQarnServer::ShowPrinterStates(const QList<TPrinterView>& printers) {
    // Rebuilt from scratch on every report; the columns are name, state, message, markers and
    // queued job count.
    tvPrinters->clear();
    for (const TPrinterView& printer : printers) {
        auto* item = new QTreeWidgetItem(tvPrinters, {printer.Name, printer.State, printer.Message,
                                                      printer.Markers, QString::number(printer.QueuedJobs)});
        // For an unusable printer only column 1, its state, is tinted.
        if (!printer.Usable)
            item->setForeground(1, QColor(0xff, 0x80, 0x60));
    }
    for (int column = 0; column < tvPrinters->columnCount(); ++column)
        tvPrinters->resizeColumnToContents(column);
}

void TQarnServer::HandOverSettings() {
    TSpoolSettings settings;
    settings.TestPrint = cbTestPrint->isChecked();
    settings.ContinueOnFileError = cbContinueOnFileError->isChecked();
    settings.Intents = Intents;
    // These are the previews' sizes at the moment of the call; the call from AfterCreate replaces
    // the ones sent from the constructor.
    settings.LeftPreview = IM->size();
    settings.RightPreview = imToPrint->size();
    settings.PictureLimits.MaxPixels = MaxPicturePixels;
    Spooler->SetSettings(settings);
}

bool TQarnServer::WorkerRunning() const {
    return Spooler->WorkerRunning();
}

// The choice follows the engine's SpoolActive flag; the button's text changes later, through
// stateChanged, not here.
void TQarnServer::btSpoolStartStopClick() {
    if (!Spooler->SpoolActive)
        Spooler->Start();
    else
        Spooler->Stop();
}

void TQarnServer::StopSpool() {
    Spooler->StopSpool();
}

void TQarnServer::SpoolerStateChanged(TSpooler::TState state) {
    // Stopping disables the button; Running and Stopped do not enable it here but call
    // TestEnabled.
    switch (state) {
    case TSpooler::TState::Running:
        btSpoolStartStop->setText(QStringLiteral("СТОП"));
        SetCapt(MainCaption + QStringLiteral(" - ") + QStringLiteral("РАБОТАЕТ"));
        TestEnabled();
        break;
    case TSpooler::TState::Stopping:
        btSpoolStartStop->setEnabled(false);
        SetCapt(MainCaption + QStringLiteral(" - ") + QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
        btSpoolStartStop->setText(QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
        break;
    case TSpooler::TState::Stopped:
        // Set only in this state; status words that arrive afterwards are dropped by the
        // statusWord handler once SpoolActive is false, so this text stays.
        lbStatus->setText(QStringLiteral("ОТКЛЮЧЕН"));
        btSpoolStartStop->setText(QStringLiteral("СТАРТ"));
        SetCapt(MainCaption + QStringLiteral(" - ") + QStringLiteral("ОСТАНОВЛЕН"));
        TestEnabled();
        break;
    }
}
