// The setup wizard: formats made in bulk from the papers the printers offer.
#include "core/files/IniFile.h"
#include "core/files/NumText.h"
#include "core/formats/CommonSizes.h"
#include "core/formats/FormatStore.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {
void FillChecklist(QListWidget* list, const QStringList& lines) {
    const QSignalBlocker blocker(list);
    list->clear();
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(line, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool Ticked(const QListWidget* list, int row) {
    return list->item(row)->checkState() == Qt::Checked;
}

// Lines separated by CR LF; a final line break adds no empty line.
QStringList SplitLines(const QString& text) {
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
} // namespace

void TMainWindow::Button6Click() {
    lbDone->clear();
    btSpoolStartStop->setEnabled(false);
    PrintersToWizard();
    clbPrintersClickCheck();
    pcWizard->setCurrentIndex(1);
}

void TMainWindow::PrintersToWizard() {
    Printer().Refresh();
    FillChecklist(clbPrinters, Printer().Printers());
}

void TMainWindow::clbPrintersClickCheck() {
    WizardPrinterCount = 0;
    for (int i = 0; i < clbPrinters->count(); ++i)
        WizardPrinterCount += Ticked(clbPrinters, i) ? 1 : 0;
    Button7->setEnabled(WizardPrinterCount > 0);
    WizardSinglePrinter = WizardPrinterCount == 1;
}

void TMainWindow::Button8Click() {
    pcWizard->setCurrentIndex(0);
    btSpoolStartStop->setEnabled(true);
}

void TMainWindow::Button7Click() {
    PageSizesToWizard();
    pcWizard->setCurrentIndex(2);
}

void TMainWindow::PageSizesToWizard() {
    FillChecklist(clbPagesSize, {});
    if (WizardSinglePrinter) {
        for (int i = 0; i < clbPrinters->count(); ++i) {
            if (!Ticked(clbPrinters, i))
                continue;
            WizardPrinterIndex = i;
            Printer().SetPrinterIndex(i);
            const TPaperFormats formats = GetPaperFormats(Printer());
            FillChecklist(clbPagesSize, formats.Names);
            PrinterPaperSizes = formats.Sizes;
            return;
        }
        return;
    }
    QList<TPrinterPapers> printerLists;
    for (int p = 0; p < clbPrinters->count(); ++p) {
        if (!Ticked(clbPrinters, p))
            continue;
        Printer().SetPrinterIndex(p);
        printerLists.append({p, GetPaperSizes(Printer())});
    }
    const TCommonSizes common = FindCommonSizes(printerLists);
    SortedPaperSizes = common.Sorted;
    FillChecklist(clbPagesSize, common.Lines);
}

void TMainWindow::clbPagesSizeClickCheck() {
    bool any = false;
    for (int i = 0; i < clbPagesSize->count() && !any; ++i)
        any = Ticked(clbPagesSize, i);
    Button10->setEnabled(any);
}

void TMainWindow::Button9Click() {
    pcWizard->setCurrentIndex(1);
}

void TMainWindow::Button10Click() {
    pcWizard->setCurrentIndex(3);
    WizardToFormats();
    LoadPrintFormats();
}

void TMainWindow::WizardToFormats() {
    if (WizardSinglePrinter) {
        Printer().SetPrinterIndex(WizardPrinterIndex);
        const QString printer = Printer().Printers().value(WizardPrinterIndex);
        for (int i = 0; i < clbPagesSize->count(); ++i)
            if (Ticked(clbPagesSize, i) && i < PrinterPaperSizes.size())
                MakeFormat(printer, clbPagesSize->item(i)->text(), QString(), PrinterPaperSizes[i].WidthMM,
                           PrinterPaperSizes[i].HeightMM);
        return;
    }
    QString printerNames;
    for (int p = 0; p < clbPrinters->count(); ++p)
        if (Ticked(clbPrinters, p))
            printerNames += clbPrinters->item(p)->text() + QStringLiteral("\r\n");
    if (WizardPrinterCount <= 0)
        return;
    for (int g = 0; g < clbPagesSize->count(); ++g) {
        const qsizetype first = qsizetype(g) * WizardPrinterCount;
        if (first + WizardPrinterCount > SortedPaperSizes.size())
            break;
        if (!Ticked(clbPrinters, SortedPaperSizes[first].PrinterIndex) || !Ticked(clbPagesSize, g))
            continue;
        QString paperNames;
        for (qsizetype k = first; k < first + WizardPrinterCount; ++k)
            paperNames += SortedPaperSizes[k].PaperSize.PrinterSizeName + QStringLiteral("\r\n");
        MakeFormat(printerNames, clbPagesSize->item(g)->text(), paperNames,
                   SortedPaperSizes[first].PaperSize.WidthMM, SortedPaperSizes[first].PaperSize.HeightMM);
    }
}

void TMainWindow::MakeFormat(const QString& PrinterNames, const QString& FormatName,
                             const QString& PrinterFormatNames, double W, double H) {
    if (FormatName.isEmpty())
        return;
    const QStringList printers = SplitLines(PrinterNames);
    const QStringList papers = SplitLines(PrinterFormatNames.isEmpty() ? FormatName : PrinterFormatNames);
    const QString name =
        (printers.size() == 1 ? FormatName + QStringLiteral(" - ") + printers.first() : FormatName).trimmed();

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
        MakePrinterProperty(printer, papers.value(i), name);
    }
}

void TMainWindow::Button11Click() {
    pcMain->setCurrentIndex(1);
    if (FirstRun &&
        ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Создать ещё один формат для другого принтера?")) == QMessageBox::Yes) {
        Button6Click();
        return;
    }
    btSpoolStartStop->setEnabled(true);
    pcWizard->setCurrentIndex(0);
}
