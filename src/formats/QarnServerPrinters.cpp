// The printers bound to a format: restoring a printer with its saved settings, choosing the printer for
// each picture in turn, saving corrections and colour settings, the driver's dialog, binding and
// unbinding, and the paper drawing of the format page.
#include "app/QarnServer.h"
#include "app/ShapeWidget.h"
#include "colour/ICMSettings.h"
#include "common/NumText.h"
#include "common/Path.h"
#include "formats/FormatStore.h"
#include "formats/PrinterSetup.h"
#include "formats/SelectPrinterUnit.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Printer.h"
#include "platform/PrinterPropertiesDialog.h"
#include "spool/PageGeometry.h"
#include "spool/TTH.h"
#include "wizard/PaperSizes.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <cmath>
#include <stdexcept>

namespace {
const QString kShiftX = QStringLiteral("ShiftX");
const QString kShiftY = QStringLiteral("ShiftY");
const QString kShiftW = QStringLiteral("ShiftW");
const QString kShiftH = QStringLiteral("ShiftH");
const QString kActive = QStringLiteral("Active");
const QString kActiveICM = QStringLiteral("ActiveICM");

double ReadShift(const TIniFile& ini, const QString& section, const QString& key) {
    return StrToFloatComma(ini.ReadString(section, key, QStringLiteral("0")), 0);
}

// Whole millimetres, halves to even, with the unit.
QString Millimetres(float value) {
    return QString::number(static_cast<long long>(std::nearbyint(value))) + QStringLiteral(" мм");
}
} // namespace

void TQarnServer::ConnectPrinterBindings() {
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
    connect(btAddPrinterToFormat, &QPushButton::clicked, this, [this] { Guarded([this] { AddPrinterToFormat(); }); });
    connect(btDeletePrinterFromFormat, &QPushButton::clicked, this,
            [this] { Guarded([this] { DeletePrinterFromFormat(); }); });
}

void TQarnServer::clbPrinterListClick() {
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

void TQarnServer::LoadPrinterParams(const QString& S) {
    try {
        TPrinterSetup(Printer()).LoadSetup(PrinterSetupFile(Path.Formats, lbFormatName->text(), S));
    } catch (const std::exception&) {
        Log(QStringLiteral("Ошибка смены режима печати принтера."));
        StopSpool();
    }
}

void TQarnServer::InitPrinter(const QString& S) {
    ClearPrinterInfo();
    if (S.isEmpty())
        return;
    const int index = Printer().IndexOf(S);
    if (index >= 0) {
        Printer().SetPrinterIndex(index);
    } else if (SpoolActive) {
        Log(QStringLiteral("Принтер \"") + S + QStringLiteral("\" в системе не найден!"));
        StopSpool();
        return;
    }

    lbSelectedPrinterName->setText(S);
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
    LoadPrinterParams(S);
    UpdatePrinterInfo();
}

bool TQarnServer::InitFPrinter(TTH& worker) {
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
    for (int tried = 0; tried < count && !found; ++tried) {
        const int row = PrinterRotationIndex;
        PrinterRotationIndex = (PrinterRotationIndex + 1) % count;
        QListWidgetItem* item = clbPrinterList->item(row);
        if (item->checkState() == Qt::Checked && Printer().IndexOf(item->text()) >= 0) {
            SelectRow(clbPrinterList, row);
            InitPrinter(item->text());
            TestEnabled();
            found = true;
        }
    }
    if (!found) {
        Log(QStringLiteral("Принеров не найдено. Работа прекращена."));
        StopSpool();
        return false;
    }
    // A printer whose saved settings could not be restored has stopped the spooler: print nothing.
    if (!SpoolActive)
        return false;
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
    if (PrinterProperty(Printer(), this))
        TPrinterSetup(Printer()).SaveSetup(
            PrinterSetupFile(Path.Formats, lbFormatName->text(), lbSelectedPrinterName->text()));
    clbPrinterListClick();
}

void TQarnServer::MakePrinterProperty(const QString& APrinterName, const QString& APrinterFormatName,
                                      const QString& AFormatName) {
    Printer().SetPrinterIndex(Printer().IndexOf(APrinterName));
    SetPrinterPaperSizeFromName(APrinterFormatName, AFormatName);
    TPrinterSetup(Printer()).SaveSetup(PrinterSetupFile(Path.Formats, AFormatName, APrinterName));
}

void TQarnServer::SetPrinterPaperSizeFromName(const QString& APrinterFormatName, const QString& AFormatName) {
    const TMyPaperSizeList papers = GetPaperSizes(Printer());
    for (const TMyPaperSize& paper : papers) {
        if (paper.PrinterSizeName != APrinterFormatName)
            continue;
        SetDevModePaperSize(Printer(), paper.PrinterSizeIndex);
        const int index = Printer().PrinterIndex();
        const QString printerName = index >= 0 ? Printer().Printers().value(index) : QString();
        const QString text = AFormatName + QStringLiteral(" - ") + printerName + QStringLiteral(" - ") +
                             paper.PrinterSizeName + QStringLiteral("(") + QString::number(paper.PrinterSizeIndex) +
                             QStringLiteral(") - ") + FloatToStrComma(paper.WidthMM) + QStringLiteral("x") +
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
    if (!ini.ReadSections().contains(name, Qt::CaseInsensitive))
        ini.WriteString(name, kActive, QStringLiteral("1"));
    lbFormatsClick();
}

void TQarnServer::DeletePrinterFromFormat() {
    const QString name = lbSelectedPrinterName->text();
    if (name.isEmpty())
        return;
    if (ShowMessageBox(this, TBoxKind::Question, QStringLiteral("Удалить принтер \"") + name + QStringLiteral("\" ?")) !=
        QMessageBox::Yes)
        return;
    TIniFile(PrintersIniFile(Path.Formats, lbFormatName->text())).EraseSection(name);
    lbFormatsClick();
}

void TQarnServer::UpdatePrinterInfo() {
    const TDeviceCaps caps = Printer().DeviceCaps();
    if (caps.LogPixelsX <= 0 || caps.LogPixelsY <= 0 || caps.HorzRes <= 0 || caps.VertRes <= 0)
        return; // no usable printer: the labels keep "-" and nothing is drawn
    const float dx = float(caps.LogPixelsX) / 25.4f;
    const float dy = float(caps.LogPixelsY) / 25.4f;
    const float wmm = float(caps.PhysicalWidth) / dx;
    const float hmm = float(caps.PhysicalHeight) / dy;
    const float oxmm = float(caps.PhysicalOffsetX) / dx;
    const float oymm = float(caps.PhysicalOffsetY) / dy;
    lbCurrentPrinterWidth->setText(Millimetres(wmm));
    lbCurrentPrinterHeight->setText(Millimetres(hmm));
    lbCurrentPrinterOrientation->setText(caps.Landscape ? QStringLiteral("Альбомная") : QStringLiteral("Книжная"));
    lbCurrentPrinterPrintWidth->setText(Millimetres(float(caps.HorzRes) / dx));
    lbCurrentPrinterPrintHeight->setText(Millimetres(float(caps.VertRes) / dy));

    // The paper takes the proportions of the printable page.
    const int a = pnPaper->width();
    const int b = pnPaper->height();
    QRect paper(0, 0, a, b);
    if (double(caps.HorzRes) / caps.VertRes > double(a) / b)
        paper.setHeight(MulDiv(caps.VertRes, a, caps.HorzRes));
    else
        paper.setWidth(MulDiv(caps.HorzRes, b, caps.VertRes));
    if (wmm <= 0 || hmm <= 0)
        return;
    const float sx = float(paper.width()) / wmm;
    const float sy = float(paper.height()) / hmm;
    const float formatW = float(StrToFloatComma(lbFormatWidth->text(), 0));
    const float formatH = float(StrToFloatComma(lbFormatHeight->text(), 0));
    auto round = [](float v) { return int(std::nearbyint(v)); };
    shPaper->setGeometry(paper);
    shFormat->setGeometry(0, 0, round(formatW * sx), round(formatH * sy));
    shPrint->setGeometry(round(oxmm * sx), round(oymm * sy), round(wmm * sx), round(hmm * sy));
    // Drawn in this order: paper, printable area, format.
    for (ShapeWidget* shape : {shPaper, shPrint, shFormat}) {
        shape->show();
        shape->raise();
    }
}
