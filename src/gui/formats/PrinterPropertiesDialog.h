#pragma once

#include "core/printing/PrintSystem.h"
#include "core/printing/SettingsBlock.h"

#include <QDialog>
#include <QList>

class QComboBox;
class TPrinter;

// The driver's properties dialog: the paper (borderless variants included), orientation and every
// setting the queue offers (media type, quality, resolution, colour mode, a PPD queue's own options),
// shown on a settings block and written back into it on OK.
class TPrinterPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    TPrinterPropertiesDialog(const IPrinterDriver& driver, const TSettingsBlock& devMode,
                             QWidget* parent = nullptr);

    // The block with the operator's choices (the one given, changed where the controls say).
    TSettingsBlock Result() const;

    QComboBox* cbPaper = nullptr;
    QComboBox* cbOrientation = nullptr;
    // One box per driver option, in the driver's order (objectName = the option's keyword).
    QList<QComboBox*> OptionBoxes;

private:
    const IPrinterDriver& m_driver;
    TSettingsBlock m_devMode;
};

// Shows the dialog on the current printer's current block; on OK the printer takes the edited block.
// True when the operator confirmed.
bool PrinterProperty(TPrinter& printer, QWidget* parent = nullptr);
