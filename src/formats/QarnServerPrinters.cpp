// The printers bound to a format: restoring a printer with its saved settings, choosing the printer for
// each picture in turn, saving corrections and colour settings, the driver's dialog, binding and
// unbinding, and the paper drawing of the format page.
#include "app/QarnServer.h"
#include "app/ShapeWidget.h"
#include "colour/ICMSettings.h"
#include "colour/QarnSICM.h"
#include "common/NumText.h"
#include "common/Path.h"
#include "formats/FormatStore.h"
#include "formats/PaperDrawing.h"
#include "formats/PrinterSetup.h"
#include "formats/SelectPrinterUnit.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Printer.h"
#include "platform/PrinterPropertiesDialog.h"
#include "spool/TTH.h"
#include "wizard/PaperSizes.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <stdexcept>

namespace {
// These are the keys of each printer's section in the format's Printers.ini, and the section is
// named by the printer's name.
const QString kShiftX = QStringLiteral("ShiftX");
const QString kShiftY = QStringLiteral("ShiftY");
const QString kShiftW = QStringLiteral("ShiftW");
const QString kShiftH = QStringLiteral("ShiftH");
const QString kActive = QStringLiteral("Active");
const QString kActiveICM = QStringLiteral("ActiveICM");

// A missing key reads as "0", and an unparsable value falls back to 0, so a printer that was never
// set up starts with no shift.
double ReadShift(const TIniFile& ini, const QString& section, const QString& key) {
    return StrToFloatComma(ini.ReadString(section, key, QStringLiteral("0")), 0);
}
} // namespace

void TQarnServer::ConnectPrinterBindings() {
    // Every handler connected here runs inside Guarded.
    connect(cbEnabledICM, &QCheckBox::toggled, this, [this] { Guarded([this] { cbEnabledICMClick(); }); });
    connect(edFormatShiftX, &QDoubleSpinBox::valueChanged, this, [this] { Guarded([this] { SavePF(); }); });
    connect(edFormatShiftY, &QDoubleSpinBox::valueChanged, this, [this] { Guarded([this] { SavePF(); }); });
    // A change of the width shift copies the value into the height shift before saving, so the two
    // stay equal when edited from the width field; this function connects no handler to the height
    // field.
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

void TQarnServer::clbPrinterListClick() {
    // With no current item nothing is loaded, but TestEnabled still updates the buttons for the
    // state the page is in.
    if (QListWidgetItem* item = clbPrinterList->currentItem())
        InitPrinter(item->text());
    TestEnabled();
}

void TQarnServer::cbEnabledICMClick() {
    // While a printer is being loaded the box only shows what is stored.
    if (!PrinterLoading && !lbSelectedPrinterName->text().isEmpty() && !lbFormatName->text().isEmpty())
        TIniFile(PrintersIniFile(Path.Formats, lbFormatName->text()))
            .WriteBool(lbSelectedPrinterName->text(), kActiveICM, cbEnabledICM->isChecked());
    TestEnabled();
}

void TQarnServer::btICMDialogClick() {
    TQarnSICMForm dialog(Intents, PreviewFileName, this);
    dialog.lbPreviewFileName->setText(PreviewFileName);
    dialog.ICMToForm(CurrentICM);
    dialog.exec();
    // The dialog's OK button disables itself: that is the operator's confirmation.
    if (!dialog.btOK->isEnabled()) {
        PreviewFileName = dialog.lbPreviewFileName->text();
        dialog.FormToICM(CurrentICM);
        SavePF();
    }
    // The printer is reloaded from disk, so anything the dialog changed but did not save
    // disappears from the page.
    clbPrinterListClick();
}

bool TQarnServer::LoadPrinterParams(const QString& S) {
    try {
        // Any exception while the driver settings load is logged and stops the spooler, and the
        // caller gets false.
        TPrinterSetup(Printer()).LoadSetup(PrinterSetupFile(Path.Formats, lbFormatName->text(), S));
        return true;
    } catch (const std::exception&) {
        Log(QStringLiteral("Ошибка смены режима печати принтера."));
        StopSpool();
        return false;
    }
}

bool TQarnServer::InitPrinter(const QString& S) {
    ClearPrinterInfo();
    if (S.isEmpty())
        return false;
    // A printer missing from the system is fatal only while spooling; otherwise its stored values
    // are still shown, and the driver button is left disabled below.
    const int index = Printer().IndexOf(S);
    if (index >= 0) {
        Printer().SetPrinterIndex(index);
    } else if (SpoolActive) {
        Log(QStringLiteral("Принтер \"") + S + QStringLiteral("\" в системе не найден!"));
        StopSpool();
        return false;
    }

    lbSelectedPrinterName->setText(S);
    // PrinterLoading keeps the setValue and setChecked calls below from reaching SavePF and
    // cbEnabledICMClick, which would write half-loaded values back; it is cleared on an exception
    // too.
    PrinterLoading = true;
    try {
        const TIniFile ini(PrintersIniFile(Path.Formats, lbFormatName->text()));
        edFormatShiftX->setValue(ReadShift(ini, S, kShiftX));
        edFormatShiftY->setValue(ReadShift(ini, S, kShiftY));
        edFormatShiftW->setValue(ReadShift(ini, S, kShiftW));
        edFormatShiftH->setValue(ReadShift(ini, S, kShiftH));
        const bool activeICM = ini.ReadBool(S, kActiveICM, false);
        cbEnabledICM->setChecked(activeICM);
        CurrentICM = ReadICMKeys(ini, S, activeICM);
    } catch (...) {
        PrinterLoading = false;
        throw;
    }
    PrinterLoading = false;
    Button1->setEnabled(!SpoolActive && index >= 0);
    // The result says whether the saved driver settings were restored; the printer info is redrawn
    // in either case.
    const bool restored = LoadPrinterParams(S);
    UpdatePrinterInfo();
    return restored;
}

bool TQarnServer::InitFPrinter(TTH& worker) {
    // A change of format starts the rotation again at the format's first printer.
    if (lbFormatName->text() != CurrentFormatName) {
        PrinterRotationIndex = 0;
        InitFormat(CurrentFormatName);
    }
    const int count = clbPrinterList->count();
    if (count == 0)
        throw std::runtime_error("the format has no printers");
    // The list may have become shorter since the turn last moved on: start again at the first printer.
    if (PrinterRotationIndex >= count || PrinterRotationIndex < 0)
        PrinterRotationIndex = 0;

    bool found = false;
    bool restored = false;
    // Each picture starts from the row after the last one used. For example, with 3 rows, index 1
    // and row 1 unchecked: row 1 is tried and skipped, row 2 is picked, and the index becomes 0
    // for the next picture.
    for (int tried = 0; tried < count && !found; ++tried) {
        const int row = PrinterRotationIndex;
        PrinterRotationIndex = (PrinterRotationIndex + 1) % count;
        QListWidgetItem* item = clbPrinterList->item(row);
        // A row counts only when it is checked and its printer is in the system now.
        if (item->checkState() == Qt::Checked && Printer().IndexOf(item->text()) >= 0) {
            SelectRow(clbPrinterList, row);
            restored = InitPrinter(item->text());
            TestEnabled();
            found = true;
        }
    }
    if (!found) {
        Log(QStringLiteral("Принеров не найдено. Работа прекращена."));
        StopSpool();
        return false;
    }
    // A printer whose saved settings could not be restored has stopped the spooler: print nothing with
    // settings that are not its own.
    if (!restored)
        return false;
    // The shifts that InitPrinter just loaded into the fields are handed to the worker as its
    // coordinates.
    worker.SetCoords(edFormatShiftX->value(), edFormatShiftY->value(), edFormatShiftW->value(),
                     edFormatShiftH->value());
    lbOrdNumber->setText(worker.FOrderName);
    lbPrintFile->setText(worker.FFileName);
    return true;
}

void TQarnServer::SavePF() {
    const QString printer = lbSelectedPrinterName->text();
    if (PrinterLoading || printer.isEmpty())
        return;
    // The current row is remembered so that the same printer is selected again after InitFormat.
    const int row = clbPrinterList->currentRow();
    {
        TIniFile ini(PrintersIniFile(Path.Formats, lbFormatName->text()));
        ini.WriteFloat(printer, kShiftX, edFormatShiftX->value());
        ini.WriteFloat(printer, kShiftY, edFormatShiftY->value());
        ini.WriteFloat(printer, kShiftW, edFormatShiftW->value());
        ini.WriteFloat(printer, kShiftH, edFormatShiftH->value());
        ini.WriteBool(printer, kActiveICM, cbEnabledICM->isChecked());
        WriteICMKeys(ini, printer, CurrentICM);
    }
    InitFormat(lbFormatName->text());
    SelectRow(clbPrinterList, row);
}

void TQarnServer::Button1Click() {
    // The driver settings are saved only when PrinterProperty returns true; the printer is
    // reloaded from disk either way.
    if (PrinterProperty(Printer(), this))
        TPrinterSetup(Printer()).SaveSetup(
            PrinterSetupFile(Path.Formats, lbFormatName->text(), lbSelectedPrinterName->text()));
    clbPrinterListClick();
}

void TQarnServer::MakePrinterProperty(const QString& APrinterName, const QString& APrinterFormatName,
                                      const QString& AFormatName) {
    // A printer name that is not in the system gives the index -1 here.
    Printer().SetPrinterIndex(Printer().IndexOf(APrinterName));
    SetPrinterPaperSizeFromName(APrinterFormatName, AFormatName);
    TPrinterSetup(Printer()).SaveSetup(PrinterSetupFile(Path.Formats, AFormatName, APrinterName));
}

void TQarnServer::SetPrinterPaperSizeFromName(const QString& APrinterFormatName, const QString& AFormatName) {
    const TMyPaperSizeList papers = GetPaperSizes(Printer());
    // Only the first paper whose driver name matches is applied, shown and logged; with no match
    // nothing changes and no line is added.
    for (const TMyPaperSize& paper : papers) {
        if (paper.PrinterSizeName != APrinterFormatName)
            continue;
        SetDevModePaperSize(Printer(), paper.PrinterSizeIndex);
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

bool TQarnServer::SelectPrinter(QString& PrinterName) {
    PrinterName.clear();
    Printer().Refresh();
    TSelectPrinterForm form(Printer().Printers(), Printer().PrinterIndex(), this);
    // The name stays empty when the dialog is cancelled or no row is current, and the callers take
    // that as no choice.
    if (form.exec() == QDialog::Accepted && form.lbPrinterList->currentItem())
        PrinterName = form.lbPrinterList->currentItem()->text();
    return true;
}

void TQarnServer::AddPrinterToFormat() {
    QString name;
    SelectPrinter(name);
    if (name.isEmpty())
        return;
    TIniFile ini(PrintersIniFile(Path.Formats, lbFormatName->text()));
    // Section names are compared without case, so a printer already bound under any casing is not
    // added twice; a new printer gets Active=1.
    if (!ini.ReadSections().contains(name, Qt::CaseInsensitive))
        ini.WriteString(name, kActive, QStringLiteral("1"));
    // The format page's fields are emptied, so the format must be chosen again before the new
    // printer shows.
    lbFormatsClick();
}

void TQarnServer::DeletePrinterFromFormat() {
    const QString name = lbSelectedPrinterName->text();
    if (name.isEmpty())
        return;
    if (ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Удалить принтер \"") + name + QStringLiteral("\" ?")) !=
        QMessageBox::Yes)
        return;
    // The whole section is removed, shifts and colour keys included; this code leaves that
    // printer's .prt settings file in place.
    TIniFile(PrintersIniFile(Path.Formats, lbFormatName->text())).EraseSection(name);
    lbFormatsClick();
}

void TQarnServer::UpdatePrinterInfo() {
    // The format size is taken from the labels' text, so a cleared label gives 0.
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
    for (ShapeWidget* shape : {shPaper, shPrint, shFormat}) {
        shape->show();
        shape->raise();
    }
}
