// The setup wizard: formats made in bulk from the papers the printers offer.
#include "core/files/IniFile.h"
#include "core/files/NumText.h"
#include "core/formats/FormatStore.h"
#include "core/formats/WizardSizes.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {
// The signal blocker keeps clear() and the new items from firing itemChanged, which is connected
// to the tick handlers; every item starts unticked and user-checkable.
void FillChecklist(QListWidget* list, const QStringList& lines) {
    const QSignalBlocker blocker(list);
    list->clear();
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(line, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Callers pass rows from 0 to count() - 1 only.
bool Ticked(const QListWidget* list, int row) {
    return list->item(row)->checkState() == Qt::Checked;
}

// Lines separated by CR LF; a final line break adds no empty line.
QStringList SplitLines(const QString& text) {
    // E.g. "A\r\nB\r\n" splits into A, B and an empty string, which is dropped; a lone LF does not
    // split a line.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

// Starts the wizard: the spool button is disabled while it runs, the printer list is refilled and
// page 1 shown; the tick count is recomputed at once because filling the list emits no
// itemChanged, which leaves Next disabled.
void TMainWindow::Button6Click() {
    lbDone->clear();
    btSpoolStartStop->setEnabled(false);
    PrintersToWizard();
    clbPrintersClickCheck();
    pcWizard->setCurrentIndex(1);
}

void TMainWindow::PrintersToWizard() {
    Printer().Refresh();
    // The checklist rows follow the order of Printers(), which PageSizesToWizard relies on when it
    // selects a printer by row.
    FillChecklist(clbPrinters, Printer().Printers());
}

// Next is enabled only while at least one printer is ticked.
void TMainWindow::clbPrintersClickCheck() {
    WizardPrinterCount = 0;
    for (int i = 0; i < clbPrinters->count(); ++i)
        WizardPrinterCount += Ticked(clbPrinters, i) ? 1 : 0;
    Button7->setEnabled(WizardPrinterCount > 0);
}

// Going back from the printers page to the start page turns the spool button on again.
void TMainWindow::Button8Click() {
    pcWizard->setCurrentIndex(0);
    btSpoolStartStop->setEnabled(true);
}

void TMainWindow::Button7Click() {
    PageSizesToWizard();
    pcWizard->setCurrentIndex(2);
}

// Each ticked printer is made current by its row before its papers are read, so rows must match
// the printer indexes. WizardSizes merges the lists, and its result is kept so that ticks in
// clbPagesSize can be mapped back to sizes by row.
void TMainWindow::PageSizesToWizard() {
    QList<TPrinterPapers> printerLists;
    QStringList printerNames;
    for (int p = 0; p < clbPrinters->count(); ++p) {
        if (!Ticked(clbPrinters, p))
            continue;
        Printer().SetPrinterIndex(p);
        printerLists.append({p, GetPaperSizes(Printer())});
        printerNames << clbPrinters->item(p)->text();
    }
    WizardSizeLines = WizardSizes(printerLists, printerNames);
    QStringList lines;
    for (const TWizardSize& size : std::as_const(WizardSizeLines))
        lines << size.Line();
    FillChecklist(clbPagesSize, lines);
}

void TMainWindow::clbPagesSizeClickCheck() {
    bool any = false;
    // The loop stops at the first tick found.
    for (int i = 0; i < clbPagesSize->count() && !any; ++i)
        any = Ticked(clbPagesSize, i);
    Button10->setEnabled(any);
}

void TMainWindow::Button9Click() {
    pcWizard->setCurrentIndex(1);
}

// The done page is shown first, then the formats are written and the format list is reloaded to
// include them.
void TMainWindow::Button10Click() {
    pcWizard->setCurrentIndex(3);
    WizardToFormats();
    LoadPrintFormats();
}

// Rows of the size list map to WizardSizeLines by index; printer and paper names are joined with
// CR LF, walking only as far as the shorter of the two lists, and split apart again in MakeFormat.
void TMainWindow::WizardToFormats() {
    for (int g = 0; g < clbPagesSize->count() && g < WizardSizeLines.size(); ++g) {
        if (!Ticked(clbPagesSize, g))
            continue;
        const TWizardSize& size = WizardSizeLines.at(g);
        QString printerNames;
        QString paperNames;
        for (qsizetype k = 0; k < size.Printers.size() && k < size.Papers.size(); ++k) {
            printerNames += size.Printers.at(k) + QStringLiteral("\r\n");
            paperNames += size.Papers.at(k).PaperSize.PrinterSizeName + QStringLiteral("\r\n");
        }
        MakeFormat(printerNames, size.FormatName(), paperNames, size.LongMM, size.ShortMM);
    }
}

// Writes a format folder: its main ini with the name, the size and 3 for each margin, and a
// printers ini that enables each printer with zero shifts, followed by each printer's own
// properties. An empty FormatName writes nothing.
void TMainWindow::MakeFormat(const QString& PrinterNames, const QString& FormatName,
                             const QString& PrinterFormatNames, double W, double H) {
    if (FormatName.isEmpty())
        return;
    const QStringList printers = SplitLines(PrinterNames);
    // Without per-printer paper names the format name itself is the single paper name.
    const QStringList papers = SplitLines(PrinterFormatNames.isEmpty() ? FormatName : PrinterFormatNames);
    // A name taken already gets the printer's: an existing format is never overwritten.
    QString name = FormatName.trimmed();
    // E.g. with "10x15" taken and first printer P, the name becomes "10x15 - P", then "10x15 - P
    // (2)", "10x15 - P (3)" while those exist too.
    if (QFileInfo::exists(FormatDir(Path.Formats, name)) && !printers.isEmpty())
        name += QStringLiteral(" - ") + printers.first();
    for (int n = 2; QFileInfo::exists(FormatDir(Path.Formats, name)) && n < 100; ++n)
        name =
            FormatName.trimmed() + QStringLiteral(" - ") + printers.value(0) + QStringLiteral(" (%1)").arg(n);

    QDir().mkdir(FormatDir(Path.Formats, name)); // an existing folder is used as it is
    const QString main = QStringLiteral("Main");
    TIniFile format(FormatIniFile(Path.Formats, name));
    format.WriteString(main, QStringLiteral("Name"), name);
    format.WriteString(main, QStringLiteral("BillName"), FormatName);
    format.WriteString(main, QStringLiteral("Width"), FloatToStrComma(W));
    format.WriteString(main, QStringLiteral("Height"), FloatToStrComma(H));
    for (const char* margin : {"MarginLeft", "MarginTop", "MarginRight", "MarginBottom"})
        format.WriteString(main, QString::fromLatin1(margin), QStringLiteral("3"));

    TIniFile bindings(PrintersIniFile(Path.Formats, name));
    for (qsizetype i = 0; i < printers.size(); ++i) {
        const QString& printer = printers[i];
        bindings.WriteString(printer, QStringLiteral("Active"), QStringLiteral("1"));
        for (const char* shift : {"ShiftX", "ShiftY", "ShiftW", "ShiftH"})
            bindings.WriteString(printer, QString::fromLatin1(shift), QStringLiteral("0"));
        // papers.value(i) pairs printer i with paper i; a printer beyond the paper list gets an
        // empty paper name.
        MakePrinterProperty(printer, papers.value(i), name);
    }
}

// Finish: switches the main tabs to index 1; on the first run a Yes restarts the wizard at the
// printers page and keeps spooling disabled, otherwise the wizard returns to its start page and
// the spool button is enabled again.
void TMainWindow::Button11Click() {
    pcMain->setCurrentIndex(1);
    if (FirstRun &&
        ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Создать ещё один формат для другого принтера?")) == QMessageBox::Yes) {
        Button6Click();
        // The wizard is on the settings page: it is shown again there.
        pcMain->setCurrentWidget(pcWizard->parentWidget() ? pcWizard->parentWidget() : pcWizard);
        return;
    }
    btSpoolStartStop->setEnabled(true);
    pcWizard->setCurrentIndex(0);
}
