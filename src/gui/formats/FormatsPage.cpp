// The format store as the format page sees it: listing, creating, renaming, deleting formats and
// writing the page's edits back; loading a format into the page.
#include "core/files/DeleteDirTree.h"
#include "core/files/IniFile.h"
#include "core/files/NumText.h"
#include "core/formats/FormatStore.h"
#include "core/formats/PaperSizes.h"
#include "core/formats/PrinterBindings.h"
#include "core/system/Path.h"
#include "gui/formats/FormatParamsDialog.h"
#include "gui/main/MainWindow.h"
#include "gui/widgets/DecimalSpinBox.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/ShapeWidget.h"

#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <cmath>

namespace {
// The section of the format's ini file that the cost, margin and bill name edits are written to.
const QString kMain = QStringLiteral("Main");

// Rounds to two decimal places, halves to even.
double RoundCents(double value) {
    // Under the default rounding mode, nearbyint sends halves to even. 0.375 gives 37.5 cents,
    // which rounds to 38, so 0.38; 0.125 gives 12.5, which rounds to 12, so 0.12.
    const double cents = value * 100.0;
    return std::nearbyint(cents) / 100.0;
}
} // namespace

// Returns the index of the first row whose text equals text under cs, or -1 when none does,
// including on an empty list.
int TMainWindow::FindRow(const QListWidget* list, const QString& text, Qt::CaseSensitivity cs) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, cs) == 0)
            return i;
    return -1;
}

// Moves the current row with the list's signals blocked, so currentRowChanged handlers such as
// lbFormatsClick do not run, and the caller loads what it needs. Row -1 leaves no current row.
void TMainWindow::SelectRow(QListWidget* list, int row) {
    const QSignalBlocker blocker(list);
    list->setCurrentRow(row);
}

// Row changes load a format or a printer. Double-click and the edit button open the parameters
// dialog; the create button opens it with no name. The cost and margin boxes save as they change,
// while the bill name is saved only on focus loss through eventFilter.
void TMainWindow::ConnectFormatPage() {
    connect(lbFormats, &QListWidget::currentRowChanged, this,
            [this] { Guarded([this] { lbFormatsClick(); }); });
    connect(lbFormats, &QListWidget::itemDoubleClicked, this,
            [this] { Guarded([this] { nEditFormatClick(); }); });
    connect(btCreateFormat, &QPushButton::clicked, this,
            [this] { Guarded([this] { EditFormatParams({}); }); });
    connect(btEditFormat, &QPushButton::clicked, this, [this] { Guarded([this] { nEditFormatClick(); }); });
    connect(btDeleteFormat, &QPushButton::clicked, this,
            [this] { Guarded([this] { nDeleteFormatClick(); }); });
    connect(seFormatCost, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { Guarded([&] { UpdateCostFormat(lbFormatName->text(), value); }); });
    for (QDoubleSpinBox* margin : {seMarginLeft, seMarginTop, seMarginRight, seMarginBottom})
        connect(margin, &QDoubleSpinBox::valueChanged, this,
                [this] { Guarded([this] { SaveMarginFormat(); }); });
    edBillName->installEventFilter(this);
    connect(clbPrinterList, &QListWidget::currentRowChanged, this,
            [this] { Guarded([this] { clbPrinterListClick(); }); });
    // itemChanged fires when a box is ticked or unticked. The item's row is passed on so the tick
    // is written for that printer.
    connect(clbPrinterList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        Guarded([&] { clbPrinterListClickCheck(clbPrinterList->row(item)); });
    });
    ConnectPrinterBindings();
}

// The base class's result is returned, so saving the bill name does not consume the focus-out
// event.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edBillName && event->type() == QEvent::FocusOut)
        Guarded([this] { edBillNameExit(); });
    return QMainWindow::eventFilter(watched, event);
}

// Rebuilds the format names from the store with signals blocked, so clearing does not run
// lbFormatsClick. Callers select a row themselves afterwards.
void TMainWindow::LoadPrintFormats() {
    const QSignalBlocker blocker(lbFormats);
    lbFormats->clear();
    lbFormats->addItems(ListFormatNames(Path.Formats));
}

// A name that is blank once trimmed does nothing. An existing name is reported and nothing else
// changes. A failed save is reported only after the list is reloaded, and the page still goes on
// to load the name.
void TMainWindow::CreateNewFormat(const QString& Name, double W, double H, bool CostEnabled, double Cost,
                                  const QString& BNM) {
    // Blanks at the ends of a name would name the folder but not read back from Format.ini.
    const QString S = Name.trimmed();
    if (S.isEmpty())
        return;
    const TCreateResult result = CreateFormatFiles(Path.Formats, S, W, H, CostEnabled, Cost, BNM);
    if (result == TCreateResult::AlreadyExists) {
        ShowMessageBox(this, TBoxKind::Error,
                       QStringLiteral("Формат «") + S +
                           QStringLiteral("» уже существует!\r\nВведите другое имя формата."));
        return;
    }
    LoadPrintFormats();
    if (result == TCreateResult::Failed) {
        ShowMessageBox(this, TBoxKind::Error, QStringLiteral("Ошибка сохранения формата."));
    } else {
        Log(QStringLiteral("Сохранение формата > ") + S + QStringLiteral(" - ") + FloatToStrComma(W) +
            QStringLiteral("x") + FloatToStrComma(H));
    }
    ClearFormatParams();
    // The new row is looked up ignoring case and selected with signals blocked. InitFormat then
    // loads it into the page and hands it to the engine, and clbPrinterListClick loads its first
    // printer, if any.
    SelectRow(lbFormats, FindRow(lbFormats, S, Qt::CaseInsensitive));
    InitFormat(S);
    clbPrinterListClick();
}

// RenameFormatFiles reports the old size through oldW and oldH. A report is shown and logged only
// when the name or size changed; renaming A at 152 × 102 to A at 152 × 102 shows nothing. The list
// is reloaded in every case, which leaves the caller to reselect a row.
bool TMainWindow::ReNameFormat(const QString& Old, const QString& NewName, double W, double H) {
    const QString New = NewName.trimmed();
    double oldW = 0;
    double oldH = 0;
    const bool ok = RenameFormatFiles(Path.Formats, Old, New, W, H, oldW, oldH);
    if (!ok) {
        ShowMessageBox(this, TBoxKind::Error, QStringLiteral("Ошибка при смене параметров формата!"));
    } else if (Old != New || W != oldW || H != oldH) {
        // The "c" before the old name is the Latin letter.
        const QString text = QStringLiteral("Успешное изменение параметров формата\r\nс ") + Old +
                             QStringLiteral(" (") + FloatToStrComma(oldW) + QStringLiteral("x") +
                             FloatToStrComma(oldH) + QStringLiteral(")\r\n") + QStringLiteral("на ") + New +
                             QStringLiteral(" (") + FloatToStrComma(W) + QStringLiteral("x") +
                             FloatToStrComma(H) + QStringLiteral(")");
        ShowMessageBox(this, TBoxKind::Information, text);
        // One line of the log, as an error box's text is.
        Log(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    }
    LoadPrintFormats();
    return ok;
}

// Deletes only a name present in the list, and only after the operator agrees. The page is cleared
// and the list reloaded whether or not the folder was removed.
void TMainWindow::DeleteFormat(const QString& S) {
    if (FindRow(lbFormats, S) < 0)
        return;
    if (ShowMessageBox(this, TBoxKind::Question,
                       QStringLiteral("Вы действительно хотите удалить формат «") + S +
                           QStringLiteral("»?")) != QMessageBox::Yes)
        return;
    if (DeleteDirTree(FormatDir(Path.Formats, S), true, false, true)) {
        Log(QStringLiteral("Удаление формата «") + S + QStringLiteral("»."));
    } else {
        ShowMessageBox(this, TBoxKind::Error,
                       QStringLiteral("Ошибка удаления формата «") + S + QStringLiteral("»."));
    }
    ClearFormatParams();
    ClearPrinterInfo();
    LoadPrintFormats();
    TestEnabled();
}

void TMainWindow::nDeleteFormatClick() {
    if (QListWidgetItem* item = lbFormats->currentItem())
        DeleteFormat(item->text());
}

// Opens the dialog only for a current row with a name, because an empty name means creation in
// EditFormatParams.
void TMainWindow::nEditFormatClick() {
    QListWidgetItem* item = lbFormats->currentItem();
    if (item && !item->text().isEmpty())
        EditFormatParams(item->text());
}

// Edits the format S, or creates one when S is empty, with 152 × 102 as the starting size. An
// existing format's width and height come from the page labels, so S must be the format the page
// shows.
void TMainWindow::EditFormatParams(const QString& S) {
    double w = 152;
    double h = 102;
    if (!S.isEmpty()) {
        w = StrToFloatComma(lbFormatWidth->text(), 0);
        h = StrToFloatComma(lbFormatHeight->text(), 0);
    }
    TFormatParamsDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Параметры формата"));
    dialog.ED->setText(S);
    dialog.ED->selectAll();
    dialog.seWidth->setValue(w);
    dialog.seHeight->setValue(h);
    // Every other row's name counts as taken. S itself is left out, so keeping the current name is
    // allowed.
    for (int row = 0; row < lbFormats->count(); ++row)
        if (lbFormats->item(row)->text() != S)
            dialog.TakenNames << lbFormats->item(row)->text();
    dialog.exec();
    // A confirmed creation starts with the cost disabled, a cost of 0 and no bill name.
    if (dialog.Confirmed()) {
        if (!S.isEmpty())
            ReNameFormat(S, dialog.ED->text(), dialog.seWidth->value(), dialog.seHeight->value());
        else
            CreateNewFormat(dialog.ED->text(), dialog.seWidth->value(), dialog.seHeight->value(), false, 0,
                            QString());
    }
    // Reselects the row named by the edit box, trimmed as the name was stored, and reloads the
    // page. After Cancel this is the name as typed, which finds a row only if that name already
    // exists.
    const int row = FindRow(lbFormats, dialog.ED->text().trimmed());
    if (row >= 0) {
        SelectRow(lbFormats, row);
        lbFormatsClick();
    }
}

// FormatLoading keeps the value put in by ShowFormat from being written back. An empty name, as
// after ClearFormatParams, writes nothing.
void TMainWindow::UpdateCostFormat(const QString& FormatName, double CST) {
    if (FormatLoading || FormatName.isEmpty())
        return;
    TIniFile(FormatIniFile(Path.Formats, FormatName)).WriteFloat(kMain, QStringLiteral("Cost"), CST);
}

// All four margins are written whenever one changes. MarginLoading keeps ShowFormat's four
// setValue calls from writing a mix. Without it, setting the left margin would store the new left
// with the top, right and bottom still on screen from the previous format.
void TMainWindow::SaveMarginFormat() {
    if (MarginLoading || lbFormatName->text().isEmpty())
        return;
    TIniFile ini(FormatIniFile(Path.Formats, lbFormatName->text()));
    ini.WriteFloat(kMain, QStringLiteral("MarginLeft"), seMarginLeft->value());
    ini.WriteFloat(kMain, QStringLiteral("MarginTop"), seMarginTop->value());
    ini.WriteFloat(kMain, QStringLiteral("MarginRight"), seMarginRight->value());
    ini.WriteFloat(kMain, QStringLiteral("MarginBottom"), seMarginBottom->value());
}

// Writes the bill name on every focus loss, changed or not, into the shown format's file.
void TMainWindow::edBillNameExit() {
    if (lbFormatName->text().isEmpty())
        return;
    TIniFile(FormatIniFile(Path.Formats, lbFormatName->text()))
        .WriteString(kMain, QStringLiteral("BillName"), edBillName->text());
}

// Clears the page and loads the selected format. While spooling, the format is only shown, because
// InitFormat would also hand it to the engine. Either way the first printer is then loaded.
void TMainWindow::lbFormatsClick() {
    ClearFormatParams();
    TestEnabled();
    // While printing, a format is only looked at: the printer turn goes on with the format in hand.
    if (Engine->SpoolActive) {
        if (QListWidgetItem* item = lbFormats->currentItem()) {
            ShowFormat(item->text());
            clbPrinterListClick();
        }
        return;
    }
    if (QListWidgetItem* item = lbFormats->currentItem()) {
        InitFormat(item->text());
        clbPrinterListClick();
    }
}

// An empty name is treated as an error of the print run, so it is logged and spooling stops.
// Otherwise the engine receives the format before the page shows it.
void TMainWindow::InitFormat(const QString& S) {
    if (S.isEmpty()) {
        Log(QStringLiteral("Ошибка формата."));
        StopSpool();
        return;
    }
    Engine->SetFormatInHand(S);
    ShowFormat(S);
}

// Fills the format half of the page and lists its printers. No printer is loaded: row 0 is made
// current with signals blocked and the printer info is cleared at the end, so callers call
// clbPrinterListClick.
void TMainWindow::ShowFormat(const QString& S) {
    {
        const QSignalBlocker blocker(clbPrinterList);
        clbPrinterList->clear();
    }
    const TFormatParams params = ReadFormatParams(Path.Formats, S);
    // FormatLoading covers the cost box and MarginLoading covers the margins, so putting the
    // stored values on screen writes nothing back.
    FormatLoading = true;
    // The list shows the format the page shows.
    if (const QListWidgetItem* current = lbFormats->currentItem(); !current || current->text() != S)
        SelectRow(lbFormats, FindRow(lbFormats, S));
    lbFormatName->setText(params.Name);
    edBillName->setText(params.BillName);
    lbFormatWidth->setText(FloatToStrComma(params.Width));
    lbFormatHeight->setText(FloatToStrComma(params.Height));
    MarginLoading = true;
    seMarginLeft->setValue(params.MarginLeft);
    seMarginTop->setValue(params.MarginTop);
    seMarginRight->setValue(params.MarginRight);
    seMarginBottom->setValue(params.MarginBottom);
    MarginLoading = false;
    // The cost is shown rounded to cents; a stored 0.375 shows as 0.38.
    seFormatCost->setValue(RoundCents(params.Cost));
    FormatLoading = false;

    // The printers of the format, in the order of their sections, ticked as they take part.
    const QSignalBlocker blocker(clbPrinterList);
    for (const TPrinterBinding& printer : ReadFormatPrinters(Path.Formats, S)) {
        auto* item = new QListWidgetItem(printer.Name, clbPrinterList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(printer.Active ? Qt::Checked : Qt::Unchecked);
        // A printer without a paper of the format's size prints it on another.
        const TPaperSizeList papers = PapersOf(printer.Name);
        if (!papers.isEmpty() && !PaperOfSize(papers, params.Width, params.Height)) {
            item->setForeground(QColor(0xff, 0xb3, 0x47));
            item->setToolTip(QStringLiteral("У принтера нет бумаги размера формата"));
        }
    }
    clbPrinterList->setCurrentRow(clbPrinterList->count() > 0 ? 0 : -1);
    ClearPrinterInfo();
}

void TMainWindow::ClearFormatParams() {
    // The name labels are emptied first, so the value fields' handlers find no format to write to.
    lbSelectedPrinterName->clear();
    lbFormatName->clear();
    seFormatCost->setValue(0);
    {
        const QSignalBlocker blocker(clbPrinterList);
        // Cleared with signals blocked, so clbPrinterListClick does not run on an emptied list.
        clbPrinterList->clear();
    }
    lbFormatWidth->clear();
    lbFormatHeight->clear();
    edBillName->clear();
    for (QDoubleSpinBox* margin : {seMarginLeft, seMarginTop, seMarginRight, seMarginBottom})
        margin->setValue(0);
}

// Restores the empty printer state: "-" in the size labels, no settings source and no paper
// drawing. UpdatePrinterInfo leaves this state in place when there is no usable printer.
void TMainWindow::ClearPrinterInfo() {
    for (QLabel* label : {lbCurrentPrinterWidth, lbCurrentPrinterHeight, lbCurrentPrinterOrientation,
                          lbCurrentPrinterPrintWidth, lbCurrentPrinterPrintHeight})
        label->setText(QStringLiteral("-"));
    lbPrinterSettingsSource->clear();
    for (TShapeWidget* shape : {shPaper, shPrint, shFormat})
        shape->hide();
}

void TMainWindow::clbPrinterListClickCheck(int row) {
    // The tick is recorded in the section of the printer whose box was ticked.
    QListWidgetItem* item = clbPrinterList->item(row);
    if (!item || lbFormatName->text().isEmpty())
        return;
    if (Engine->SpoolActive) {
        // Looked at, not changed, while printing: the tick goes back to what is stored.
        const QSignalBlocker blocker(clbPrinterList);
        // Toggling back under the blocker keeps this change from firing itemChanged and coming
        // back here.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    // The item text is the name of the printer's section, and the tick becomes its active flag.
    WritePrinterActive(Path.Formats, lbFormatName->text(), item->text(), item->checkState() == Qt::Checked);
}
