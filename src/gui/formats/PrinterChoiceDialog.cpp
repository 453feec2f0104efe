/*
 * Lists the given printer names with the row at current selected. Choose or a double-click accepts
 * the dialog, and Cancel rejects it. After exec the caller reads lbPrinterList's current item.
 */
#include "gui/formats/PrinterChoiceDialog.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TPrinterChoiceDialog::TPrinterChoiceDialog(const QStringList& printers, int current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SelectPrinterForm"));
    setWindowTitle(QStringLiteral("Выберите принтер для печати этого формата"));
    auto* layout = new QVBoxLayout(this);
    lbPrinterList = new QListWidget(this);
    lbPrinterList->setObjectName(QStringLiteral("lbPrinterList"));
    lbPrinterList->addItems(printers);
    // A current of -1 leaves no row selected, so an accept without a click returns no item.
    lbPrinterList->setCurrentRow(current);
    layout->addWidget(lbPrinterList);
    auto* buttons = new QHBoxLayout;
    btOk = new QPushButton(QStringLiteral("Выбрать"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbPrinterList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    resize(420, 300);
}
