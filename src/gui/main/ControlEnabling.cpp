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

const QString TMainWindow::kLockedWhilePrinting =
    QStringLiteral("Остановите печать, чтобы изменить форматы и настройки");

void TMainWindow::AllEnabled(bool b) {
    const bool f = b && !lbFormatName->text().isEmpty();
    const bool p = f && !lbSelectedPrinterName->text().isEmpty();

    // The lists of formats and printers stay open to be looked through; what changes them is greyed,
    // and the pages say why.
    for (QWidget* w : std::initializer_list<QWidget*>{cbMinimizedToTray, cbStartUpWindows, cbAutoStart,
                                                      cbContinueOnFileError, btCreateFormat, btEditFormat,
                                                      btDeleteFormat, btClearSpool, Button6, pcWizard})
        w->setEnabled(b);
    lbFormatsLocked->setVisible(!b);
    lbSettingsLocked->setVisible(!b);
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
