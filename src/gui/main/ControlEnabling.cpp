// Which controls the operator may use: nothing that changes the printing state while the spooler runs.
#include "core/printing/Printer.h"
#include "gui/main/MainWindow.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

void TMainWindow::AllEnabled(bool b) {
    const bool f = b && !lbFormatName->text().isEmpty();
    const bool p = f && !lbSelectedPrinterName->text().isEmpty();

    for (QWidget* w : std::initializer_list<QWidget*>{
             cbMinimizedToTray, cbStartUpWindows, cbAutoStart, cbContinueOnFileError, btCreateFormat,
             btEditFormat, btDeleteFormat, lbFormats, btClearSpool, clbPrinterList, Button6, pcWizard})
        w->setEnabled(b);
    for (QWidget* w : std::initializer_list<QWidget*>{btDeletePrinterFromFormat, btAddPrinterToFormat,
                                                      seFormatCost, edBillName, seMarginLeft, seMarginTop,
                                                      seMarginRight, seMarginBottom})
        w->setEnabled(f);
    for (QWidget* w :
         std::initializer_list<QWidget*>{edFormatShiftX, edFormatShiftY, edFormatShiftW, cbEnabledICM})
        w->setEnabled(p);
    Button1->setEnabled(p && IsPrinterInstalled(lbSelectedPrinterName->text()));
    edFormatShiftH->setEnabled(false);
    btICMDialog->setEnabled(p && cbEnabledICM->isChecked());
    btSpoolStartStop->setEnabled(lbFormats->count() > 0 || Engine->SpoolActive);
}

void TMainWindow::TestEnabled() {
    AllEnabled(!Engine->SpoolActive);
}

bool TMainWindow::IsPrinterInstalled(const QString& printerName) const {
    return !printerName.isEmpty() && Printer().IndexOf(printerName) >= 0;
}
