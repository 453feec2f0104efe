// The window's side of the print engine: the START/STOP button, and what the engine reports turned into
// captions, the status word, the queue lists, the picture in hand and its previews.
#include "core/engine/PrintWorker.h"
#include "core/printing/Printer.h"
#include "gui/main/MainWindow.h"
#include "gui/main/PrinterActions.h"
#include "gui/main/QueueTree.h"
#include "gui/widgets/ImageView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

namespace {
// Brings the list in line with the items: rows that went are taken out, new ones added in their place,
// so that a list of a thousand orders is not laid out again for each order that completes.
void ShowList(QListWidget* list, const QStringList& items) {
    const QSet<QString> wanted(items.begin(), items.end());
    int row = 0;
    for (const QString& item : items) {
        // Rows before this item's own that are no longer wanted go.
        while (row < list->count() && list->item(row)->text() != item &&
               !wanted.contains(list->item(row)->text()))
            delete list->takeItem(row);
        if (row < list->count() && list->item(row)->text() == item)
            ++row;
        else
            list->insertItem(row++, item);
    }
    while (list->count() > row)
        delete list->takeItem(row);
}
} // namespace

void TMainWindow::ConnectEngine() {
    // Pause, resume and cancel on the printers list (a child of the list: it goes with it).
    auto* printerActions = new TPrinterActions(tvPrinters, Engine.get());
    pnPrinterActions->layout()->addWidget(printerActions->Buttons());
    connect(Engine.get(), &TPrintEngine::logLine, this, &TMainWindow::Log);
    connect(Engine.get(), &TPrintEngine::stateChanged, this, &TMainWindow::SpoolerStateChanged);
    connect(Engine.get(), &TPrintEngine::serverStateChanged, this, &TMainWindow::ShowServerState);
    connect(Engine.get(), &TPrintEngine::ordersChanged, this,
            [this](const QStringList& orders) { ShowList(lbOrders, orders); });
    connect(Engine.get(), &TPrintEngine::picturesChanged, this,
            [this](const QStringList& pictures) { ShowList(lbFiles, pictures); });
    connect(Engine.get(), &TPrintEngine::printerChosen, this,
            [this](const QString& format, const QString& printer) {
                Guarded([&] { ShowPrinterInHand(format, printer); });
            });
    connect(Engine.get(), &TPrintEngine::pictureInHand, this,
            [this](const QString& order, const QString& file) {
                lbOrdNumber->setText(order);
                lbPrintFile->setText(file);
            });
    connect(Engine.get(), &TPrintEngine::pictureCleared, this, &TMainWindow::ClearLabels);
    connect(Engine.get(), &TPrintEngine::leftPreview, IM, &TImageView::SetImage);
    connect(Engine.get(), &TPrintEngine::rightPreview, imToPrint, &TImageView::SetImage);
    connect(cbTestPrint, &QCheckBox::toggled, this, &TMainWindow::HandOverSettings);
    connect(cbContinueOnFileError, &QCheckBox::toggled, this, &TMainWindow::HandOverSettings);
    for (QSpinBox* box : {seKeepPrintedDays, seArchiveMaxGB})
        connect(box, &QSpinBox::valueChanged, this, &TMainWindow::HandOverSettings);
    connect(Engine.get(), &TPrintEngine::printerStatesChanged, this, &TMainWindow::ShowPrinterStates);
    connect(Engine.get(), &TPrintEngine::queueViewChanged, this,
            [this](const QList<TOrderView>& orders) { ShowQueueTree(tvQueue, orders); });
    connect(Engine.get(), &TPrintEngine::installedPrintersChanged, this, [this] {
        // The format page and the wizard see the printers the engine sees (a system that stopped
        // answering just now is reported).
        Guarded([this] {
            Printer().Refresh();
            TestEnabled();
        });
    });
    // The printers' states are looked at while the queue page shows.
    const auto watch = [this] { Engine->SetPrintersWatched(pcMain->currentIndex() == 0); };
    connect(pcMain, &QTabWidget::currentChanged, this, watch);
    watch();
}

void TMainWindow::ShowPrinterStates(const QList<TPrinterView>& printers) {
    m_printerViews = printers;
    tvPrinters->clear();
    for (const TPrinterView& printer : printers) {
        const QString remaining =
            printer.Remaining < 0
                ? QStringLiteral("—")
                : QString::number(printer.Remaining) + (printer.Low ? QStringLiteral(" (мало)") : QString());
        auto* item =
            new QTreeWidgetItem(tvPrinters, {printer.Name, printer.State, printer.Message, printer.Markers,
                                             QString::number(printer.QueuedJobs), remaining});
        if (!printer.Usable)
            item->setForeground(1, QColor(0xff, 0x80, 0x60));
        if (printer.Low)
            item->setForeground(5, QColor(0xff, 0xb3, 0x47));
        // Low media is told once, when it begins.
        if (printer.Low && !m_lowMediaTold.contains(printer.Name))
            NotifyOperator(
                QStringLiteral("Заканчиваются отпечатки"),
                QStringLiteral("Принтер %1: осталось %2").arg(printer.Name).arg(printer.Remaining));
        if (printer.Low)
            m_lowMediaTold.insert(printer.Name);
        else
            m_lowMediaTold.remove(printer.Name);
    }
    for (int column = 0; column < tvPrinters->columnCount(); ++column)
        tvPrinters->resizeColumnToContents(column);
}

void TMainWindow::HandOverSettings() {
    TEngineSettings settings;
    settings.TestPrint = cbTestPrint->isChecked();
    settings.ContinueOnFileError = cbContinueOnFileError->isChecked();
    settings.KeepPrintedDays = seKeepPrintedDays->value();
    settings.ArchiveCapBytes = qint64(seArchiveMaxGB->value()) * 1024 * 1024 * 1024;
    settings.Intents = Intents;
    settings.LeftPreview = IM->size();
    settings.RightPreview = imToPrint->size();
    settings.PictureLimits.MaxPixels = MaxPicturePixels;
    Engine->SetSettings(settings);
}

bool TMainWindow::WorkerRunning() const {
    return Engine->WorkerRunning();
}

void TMainWindow::btSpoolStartStopClick() {
    if (!Engine->SpoolActive)
        Engine->Start();
    else
        Engine->Stop();
}

void TMainWindow::StopSpool() {
    Engine->StopSpool();
}

void TMainWindow::SpoolerStateChanged(TPrintEngine::TState state) {
    switch (state) {
    case TPrintEngine::TState::Running:
        btSpoolStartStop->setText(QStringLiteral("СТОП"));
        TestEnabled();
        break;
    case TPrintEngine::TState::Stopping:
        btSpoolStartStop->setEnabled(false);
        btSpoolStartStop->setText(QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
        break;
    case TPrintEngine::TState::Stopped:
        btSpoolStartStop->setText(QStringLiteral("СТАРТ"));
        TestEnabled();
        break;
    }
}
