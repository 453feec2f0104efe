// The printers bound to a format on the format page: restoring a printer with its saved settings,
// showing the printer the print engine chose, saving corrections and colour settings, the driver's
// dialog, binding and unbinding, and the paper drawing of the page.
#include "core/colour/ColourSettings.h"
#include "core/files/IniFile.h"
#include "core/files/NumText.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PaperDrawing.h"
#include "core/formats/PaperSizes.h"
#include "core/formats/PrinterBindings.h"
#include "core/formats/PrinterSetup.h"
#include "core/printing/Printer.h"
#include "core/system/Path.h"
#include "gui/colour/ColourDialog.h"
#include "gui/formats/PrinterChoiceDialog.h"
#include "gui/formats/PrinterPropertiesDialog.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/ShapeWidget.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// Each handler runs inside Guarded. A change of the width correction is copied into the height box
// before saving, so height follows width. The height box has no handler in this list, and both
// values reach the file in the same SavePF write.
void TMainWindow::ConnectPrinterBindings() {
    connect(cbEnabledICM, &QCheckBox::toggled, this, [this] { Guarded([this] { cbEnabledICMClick(); }); });
    connect(edFormatShiftX, &QDoubleSpinBox::valueChanged, this, [this] { Guarded([this] { SavePF(); }); });
    connect(edFormatShiftY, &QDoubleSpinBox::valueChanged, this, [this] { Guarded([this] { SavePF(); }); });
    connect(edFormatShiftW, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        Guarded([&] {
            edFormatShiftH->setValue(value);
            SavePF();
        });
    });
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(btICMDialog, &QPushButton::clicked, this, [this] { Guarded([this] { btICMDialogClick(); }); });
    connect(btAddPrinterToFormat, &QPushButton::clicked, this,
            [this] { Guarded([this] { AddPrinterToFormat(); }); });
    connect(btDeletePrinterFromFormat, &QPushButton::clicked, this,
            [this] { Guarded([this] { DeletePrinterFromFormat(); }); });
}

// Loads the selected printer's stored corrections and setup for the shown format. With no current
// row, only the button states are refreshed. Callers that rebuilt the list with signals blocked
// call this themselves to show the printer again.
void TMainWindow::clbPrinterListClick() {
    if (QListWidgetItem* item = clbPrinterList->currentItem())
        InitPrinter(item->text());
    TestEnabled();
}

void TMainWindow::cbEnabledICMClick() {
    // While a printer is being loaded the box only shows what is stored.
    if (!PrinterLoading && !lbSelectedPrinterName->text().isEmpty() && !lbFormatName->text().isEmpty())
        WritePrinterActiveICM(Path.Formats, lbFormatName->text(), lbSelectedPrinterName->text(),
                              cbEnabledICM->isChecked());
    TestEnabled();
}

// CurrentICM is handed to the dialog and, on confirmation, filled back before SavePF, because
// SavePF stores CurrentICM with the shown printer's corrections. If SavePF returns early because
// no printer is shown, CurrentICM is changed but not written.
void TMainWindow::btICMDialogClick() {
    TColourDialog dialog(Intents, PreviewFileName, this);
    dialog.lbPreviewFileName->setText(PreviewFileName);
    dialog.ICMToForm(CurrentICM);
    dialog.exec();
    // The dialog's OK button disables itself: that is the operator's confirmation.
    if (!dialog.btOK->isEnabled()) {
        PreviewFileName = dialog.lbPreviewFileName->text();
        SettingChanged();
        dialog.FormToICM(CurrentICM);
        SavePF();
    }
    // Runs whether or not the dialog was confirmed. It redisplays the printer after SavePF's
    // reload of the format has cleared the printer info.
    clbPrinterListClick();
}

// Brings the printer's setup to what printing will use. That is the setup file saved for this
// format and printer if it exists; otherwise it is the driver defaults with the paper set to the
// format's size from the width and height labels. Any std::exception on the way returns false and
// leaves the source label as ClearPrinterInfo left it.
bool TMainWindow::LoadPrinterParams(const QString& S) {
    try {
        const QString setupFile = PrinterSetupFile(Path.Formats, lbFormatName->text(), S);
        const bool saved = QFileInfo::exists(setupFile);
        if (saved)
            TPrinterSetup(Printer()).LoadSetup(setupFile);
        else // as the engine prints it: the driver's settings on the format's paper
            UseDriverDefaults(Printer(), StrToFloatComma(lbFormatWidth->text(), 0),
                              StrToFloatComma(lbFormatHeight->text(), 0));
        lbPrinterSettingsSource->setText(saved ? QStringLiteral("Настройки принтера сохранены для формата")
                                               : QStringLiteral("Настройки драйвера по умолчанию"));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// An empty name fails without a log entry. A name the system does not know fails and stops
// spooling only while spooling is active; otherwise it is still shown with its stored values. A
// setup that cannot be restored is logged and spooling is stopped.
bool TMainWindow::InitPrinter(const QString& S) {
    ClearPrinterInfo();
    if (S.isEmpty())
        return false;
    if (Printer().IndexOf(S) < 0 && Engine->SpoolActive) {
        Log(QStringLiteral("Принтер «") + S + QStringLiteral("» в системе не найден!"));
        StopSpool();
        return false;
    }
    if (ShowPrinter(S))
        return true;
    Log(QStringLiteral("Ошибка смены режима печати принтера."));
    StopSpool();
    return false;
}

// Fills the printer half of the page without touching the format. The printer index is switched
// only if the name is installed; then the stored corrections go into the boxes, the setup is
// restored and the paper drawing is redrawn. The result is LoadPrinterParams's.
bool TMainWindow::ShowPrinter(const QString& S) {
    ClearPrinterInfo();
    const int index = Printer().IndexOf(S);
    if (index >= 0)
        Printer().SetPrinterIndex(index);
    lbSelectedPrinterName->setText(S);
    const TPrinterParams params = ReadPrinterParams(Path.Formats, lbFormatName->text(), S);
    // PrinterLoading keeps SavePF and cbEnabledICMClick from writing back what is being loaded.
    // Width is set before height because the width handler copies its value into the height box,
    // and the height line then puts the stored height back. E.g. with stored W 1.5 and H 0.8, H
    // goes to 1.5, then to 0.8.
    PrinterLoading = true;
    edFormatShiftX->setValue(params.ShiftX);
    edFormatShiftY->setValue(params.ShiftY);
    edFormatShiftW->setValue(params.ShiftW);
    edFormatShiftH->setValue(params.ShiftH);
    cbEnabledICM->setChecked(params.ActiveICM);
    CurrentICM = params.ICM;
    PrinterLoading = false;
    // The driver dialog is offered only for an installed printer and not while spooling.
    Button1->setEnabled(!Engine->SpoolActive && index >= 0);
    const bool restored = LoadPrinterParams(S);
    UpdatePrinterInfo();
    return restored;
}

void TMainWindow::ShowPrinterInHand(const QString& formatName, const QString& printerName) {
    // What the engine chose, shown as if the operator had loaded it; what fails here the engine has
    // already reported. The same printer of the same format again is shown already (nothing on the page
    // changes while the spooler runs).
    if (lbFormatName->text() == formatName && lbSelectedPrinterName->text() == printerName)
        return;
    if (lbFormatName->text() != formatName)
        ShowFormat(formatName);
    // SelectRow blocks the list's signals, so the row moves without a second load through
    // clbPrinterListClick. A name missing from the list leaves no row selected.
    SelectRow(clbPrinterList, FindRow(clbPrinterList, printerName));
    ShowPrinter(printerName);
    TestEnabled();
}

// Writes the boxes' corrections and CurrentICM for the shown printer, then reloads the format
// through InitFormat. That reload rebuilds the printer list, selects row 0 and clears the printer
// info. The remembered row is put back with signals blocked, so the printer itself is not reloaded
// here.
void TMainWindow::SavePF() {
    const QString printer = lbSelectedPrinterName->text();
    if (PrinterLoading || printer.isEmpty())
        return;
    const int row = clbPrinterList->currentRow();
    TPrinterParams params;
    params.ShiftX = edFormatShiftX->value();
    params.ShiftY = edFormatShiftY->value();
    params.ShiftW = edFormatShiftW->value();
    params.ShiftH = edFormatShiftH->value();
    params.ActiveICM = cbEnabledICM->isChecked();
    params.ICM = CurrentICM;
    WritePrinterParams(Path.Formats, lbFormatName->text(), printer, params);
    InitFormat(lbFormatName->text());
    SelectRow(clbPrinterList, row);
}

// After the driver's properties dialog is accepted, the setup is saved as the format's own file,
// so the reload below reports saved settings instead of driver defaults. On cancel, or with no
// driver, nothing is saved.
void TMainWindow::Button1Click() {
    if (PrinterProperty(Printer(), this))
        TPrinterSetup(Printer()).SaveSetup(
            PrinterSetupFile(Path.Formats, lbFormatName->text(), lbSelectedPrinterName->text()));
    clbPrinterListClick();
}

// Selects the named printer, sets the paper named APrinterFormatName and saves the setup into the
// format's file for that printer. The setup is saved whether or not a paper matched.
void TMainWindow::MakePrinterProperty(const QString& APrinterName, const QString& APrinterFormatName,
                                      const QString& AFormatName) {
    Printer().SetPrinterIndex(Printer().IndexOf(APrinterName));
    SetPrinterPaperSizeFromName(APrinterFormatName, AFormatName);
    TPrinterSetup(Printer()).SaveSetup(PrinterSetupFile(Path.Formats, AFormatName, APrinterName));
}

// Takes the first paper whose printer name matches exactly, case included, and sets it in the
// settings block by its index. The choice is listed in lbDone and the log. If no paper matches,
// nothing is changed or reported.
void TMainWindow::SetPrinterPaperSizeFromName(const QString& APrinterFormatName, const QString& AFormatName) {
    const TPaperSizeList papers = GetPaperSizes(Printer());
    for (const TPaperSize& paper : papers) {
        if (paper.PrinterSizeName != APrinterFormatName)
            continue;
        SetSettingsBlockPaperSize(Printer(), paper.PrinterSizeIndex);
        const int index = Printer().PrinterIndex();
        const QString printerName = index >= 0 ? Printer().Printers().value(index) : QString();
        const QString text = AFormatName + QStringLiteral(" - ") + printerName + QStringLiteral(" - ") +
                             paper.PrinterSizeName + QStringLiteral("(") +
                             QString::number(paper.PrinterSizeIndex) + QStringLiteral(") - ") +
                             FloatToStrComma(paper.WidthMM) + QStringLiteral("x") +
                             FloatToStrComma(paper.HeightMM);
        lbDone->addItem(text);
        Log(QStringLiteral("Создание свойств принтера > ") + text);
        return;
    }
}

// Refreshes the installed printers and offers them with the current one selected. PrinterName
// stays empty unless the dialog is accepted with a row selected. The result is true in every case,
// so callers test the name.
bool TMainWindow::SelectPrinter(QString& PrinterName) {
    PrinterName.clear();
    Printer().Refresh();
    TPrinterChoiceDialog form(Printer().Printers(), Printer().PrinterIndex(), this);
    if (form.exec() == QDialog::Accepted && form.lbPrinterList->currentItem())
        PrinterName = form.lbPrinterList->currentItem()->text();
    return true;
}

void TMainWindow::AddPrinterToFormat() {
    QString name;
    SelectPrinter(name);
    if (name.isEmpty())
        return;
    // A printer without a paper of the format's size would print on another: the operator decides.
    const TFormatParams format = ReadFormatParams(Path.Formats, lbFormatName->text());
    // An empty paper list, from an uninstalled printer or one that reports none, skips the size
    // check, and the printer is added without a question.
    const TPaperSizeList papers = PapersOf(name);
    if (!papers.isEmpty() && !PaperOfSize(papers, format.Width, format.Height)) {
        const TPaperSize nearest = *NearestPaper(papers, format.Width, format.Height);
        const QString question =
            QStringLiteral("У принтера «%1» нет бумаги размера формата «%2» (%3 × %4 мм).\n"
                           "Ближайшая: «%5» (%6 × %7 мм). Всё равно добавить принтер в формат?")
                .arg(name, format.Name, FloatToStrComma(format.Width), FloatToStrComma(format.Height),
                     nearest.PrinterSizeName, FloatToStrComma(nearest.HeightMM),
                     FloatToStrComma(nearest.WidthMM));
        if (ShowMessageBox(this, TBoxKind::Question, question) != QMessageBox::Yes)
            return;
    }
    // A section already present, compared without case, is left as it is, so re-adding a printer
    // keeps its stored entries. A new one is added as active. The page is then reloaded to list
    // it.
    TIniFile ini(PrintersIniFile(Path.Formats, lbFormatName->text()));
    if (!ini.ReadSections().contains(name, Qt::CaseInsensitive))
        WritePrinterActive(Path.Formats, lbFormatName->text(), name, true);
    lbFormatsClick();
}

// Reads another printer's papers by switching the printer index to it and back. An uninstalled
// name gives an empty list. When no printer was current beforehand, the switched index stays in
// place.
TPaperSizeList TMainWindow::PapersOf(const QString& printer) {
    const int index = Printer().IndexOf(printer);
    if (index < 0)
        return {};
    const int current = Printer().PrinterIndex();
    Printer().SetPrinterIndex(index);
    const TPaperSizeList papers = GetPaperSizes(Printer());
    if (current >= 0)
        Printer().SetPrinterIndex(current);
    return papers;
}

void TMainWindow::DeletePrinterFromFormat() {
    const QString name = lbSelectedPrinterName->text();
    if (name.isEmpty())
        return;
    if (ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Удалить принтер «") + name + QStringLiteral("»?")) != QMessageBox::Yes)
        return;
    // Removes the printer's whole section from the format's printer file. The reload drops it from
    // the list and clears the printer info.
    TIniFile(PrintersIniFile(Path.Formats, lbFormatName->text())).EraseSection(name);
    lbFormatsClick();
}

// The drawing is computed from the current printer's device capabilities, the size of pnPaper and
// the format's size read back from the labels.
void TMainWindow::UpdatePrinterInfo() {
    const TPaperDrawing d = ComputePaperDrawing(Printer().DeviceCaps(), pnPaper->size(),
                                                float(StrToFloatComma(lbFormatWidth->text(), 0)),
                                                float(StrToFloatComma(lbFormatHeight->text(), 0)));
    if (d.Width.isEmpty())
        return; // no usable printer: the labels keep "-" and nothing is drawn
    lbCurrentPrinterWidth->setText(d.Width);
    lbCurrentPrinterHeight->setText(d.Height);
    lbCurrentPrinterOrientation->setText(d.Orientation);
    lbCurrentPrinterPrintWidth->setText(d.PrintWidth);
    lbCurrentPrinterPrintHeight->setText(d.PrintHeight);
    shPaper->setGeometry(d.Paper);
    shPrint->setGeometry(d.Print);
    shFormat->setGeometry(d.Format);
    // Drawn in this order: paper, printable area, format.
    for (TShapeWidget* shape : {shPaper, shPrint, shFormat}) {
        shape->show();
        // Raising each shape in turn puts it above the previous one, so the format ends on top of
        // the printable area and the paper.
        shape->raise();
    }
}
