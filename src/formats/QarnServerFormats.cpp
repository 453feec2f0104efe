// The format page: listing formats and clearing the page.
#include "app/QarnServer.h"
#include "app/ShapeWidget.h"
#include "common/Path.h"
#include "formats/FormatStore.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

void TQarnServer::LoadPrintFormats() {
    lbFormats->clear();
    lbFormats->addItems(ListFormatNames(Path.Formats));
}

void TQarnServer::ClearFormatParams() {
    // The name labels are emptied first, so the value fields' handlers find no format to write to.
    lbSelectedPrinterName->clear();
    lbFormatName->clear();
    seFormatCost->setValue(0);
    clbPrinterList->clear();
    lbFormatWidth->clear();
    lbFormatHeight->clear();
    edBillName->clear();
    for (QDoubleSpinBox* margin : {seMarginLeft, seMarginTop, seMarginRight, seMarginBottom})
        margin->setValue(0);
}

void TQarnServer::ClearPrinterInfo() {
    for (QLabel* label : {lbCurrentPrinterWidth, lbCurrentPrinterHeight, lbCurrentPrinterOrientation,
                          lbCurrentPrinterPrintWidth, lbCurrentPrinterPrintHeight})
        label->setText(QStringLiteral("-"));
    for (ShapeWidget* shape : {shPaper, shPrint, shFormat})
        shape->hide();
}

void TQarnServer::lbFormatsClick() {
    ClearFormatParams();
    TestEnabled();
}
