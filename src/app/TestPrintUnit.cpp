/*
 * Builds a fixed-size dialog that holds one ImageView inside a four-pixel margin. ShowModal_
 * schedules a repaint of that view, then blocks in exec until the dialog closes.
 */
#include "app/TestPrintUnit.h"

#include "app/ImageView.h"

#include <QVBoxLayout>

TTestPrintForm::TTestPrintForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TestPrintForm"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    IM = new ImageView(this);
    IM->setObjectName(QStringLiteral("IM"));
    layout->addWidget(IM);
    setFixedSize(560, 640);
}

void TTestPrintForm::ShowModal_() {
    IM->update();
    exec();
}
