/*
 * Shows a printer driver's papers, the orientation and the driver's options as combo boxes, each
 * set from a settings block. Result copies that block and applies what is chosen in the boxes.
 * PrinterProperty runs the dialog for the printer's current driver. On accept it hands the new
 * block back to the printer with the device, driver and port unchanged.
 */
#include "gui/formats/PrinterPropertiesDialog.h"

#include "core/printing/Printer.h"
#include "core/printing/SettingsBlockOptions.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TPrinterPropertiesDialog::TPrinterPropertiesDialog(const IPrinterDriver& driver,
                                                   const TSettingsBlock& devMode, QWidget* parent)
    : QDialog(parent), m_driver(driver), m_devMode(devMode) {
    setObjectName(QStringLiteral("PrinterPropertiesDialog"));
    setWindowTitle(QStringLiteral("Свойства принтера - ") + driver.DeviceName());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    cbPaper = new QComboBox(this);
    cbPaper->setObjectName(QStringLiteral("cbPaper"));
    const QList<TPaper> papers = driver.Papers();
    // Paper sizes are held in tenths of a millimetre and shown in millimetres, so 1016 × 1524
    // shows as 101.6 x 152.4. Each row keeps the paper's code as its data.
    for (const TPaper& paper : papers)
        cbPaper->addItem(QStringLiteral("%1 (%2 x %3 мм)")
                             .arg(paper.Name, QString::number(paper.WidthTenths / 10.0, 'g', 6),
                                  QString::number(paper.HeightTenths / 10.0, 'g', 6)),
                         int(paper.Code));
    cbPaper->setCurrentIndex(SettingsBlockOptions::PaperIndex(driver, devMode));
    form->addRow(QStringLiteral("Бумага"), cbPaper);

    cbOrientation = new QComboBox(this);
    cbOrientation->setObjectName(QStringLiteral("cbOrientation"));
    cbOrientation->addItems({QStringLiteral("Книжная"), QStringLiteral("Альбомная")});
    // Row 1 is landscape, the same row Result tests.
    cbOrientation->setCurrentIndex(SettingsBlockOptions::IsLandscape(devMode) ? 1 : 0);
    form->addRow(QStringLiteral("Ориентация"), cbOrientation);

    for (const TDriverOption& option : driver.Options()) {
        auto* box = new QComboBox(this);
        // The box's object name is the option keyword, which Result uses as the key when writing
        // the choice back.
        box->setObjectName(option.Keyword);
        for (const TOptionChoice& choice : option.Choices)
            box->addItem(choice.Label.isEmpty() ? choice.Value : choice.Label, choice.Value);
        // A stored value not among the choices leaves the box with no current row, and Result then
        // skips that option.
        box->setCurrentIndex(box->findData(SettingsBlockOptions::Value(driver, devMode, option.Keyword)));
        OptionBoxes.append(box);
        form->addRow(option.Label.isEmpty() ? option.Keyword : option.Label, box);
    }

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

TSettingsBlock TPrinterPropertiesDialog::Result() const {
    TSettingsBlock result = m_devMode;
    // A paper the driver no longer offers stays as the block names it until another one is chosen.
    const QList<TPaper> papers = m_driver.Papers();
    // The rows were filled from Papers() in its order, so a row index picks the same paper from
    // the list read again here.
    if (cbPaper->currentIndex() >= 0 && cbPaper->currentIndex() < papers.size())
        SettingsBlockOptions::SetPaper(result, papers.at(cbPaper->currentIndex()));
    SettingsBlockOptions::SetLandscape(result, cbOrientation->currentIndex() == 1);
    for (const QComboBox* box : OptionBoxes)
        if (box->currentIndex() >= 0)
            SettingsBlockOptions::SetValue(m_driver, result, box->objectName(),
                                           box->currentData().toString());
    return result;
}

// Returns false with no current driver or when the dialog is cancelled, leaving the printer's
// block as it was. It returns true once the edited block has been set.
bool PrinterProperty(TPrinter& printer, QWidget* parent) {
    IPrinterDriver* driver = printer.CurrentDriver();
    if (!driver)
        return false;
    TPrinterPropertiesDialog dialog(*driver, printer.SettingsBlock(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    printer.SetPrinter(printer.Device(), printer.Driver(), printer.Port(), dialog.Result());
    return true;
}
