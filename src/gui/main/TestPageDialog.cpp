/*
 * Builds the test-print preview window: an image view above two buttons. "Далее" and "Остановить"
 * both close the dialog by accepting it, and closing the window rejects it; only "Остановить"
 * raises the stop flag, which the caller reads through StopAsked after ShowModal_ returns.
 */
#include "gui/main/TestPageDialog.h"

#include "gui/widgets/ImageView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

TTestPageDialog::TTestPageDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TestPrintForm"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    IM = new TImageView(this);
    IM->setObjectName(QStringLiteral("IM"));
    layout->addWidget(IM, 1);

    btNext = new QPushButton(QStringLiteral("Далее"), this);
    btNext->setObjectName(QStringLiteral("btNext"));
    btNext->setDefault(true);
    btStop = new QPushButton(QStringLiteral("Остановить"), this);
    btStop->setObjectName(QStringLiteral("btStop"));
    btStop->setToolTip(QStringLiteral("Остановить печать после этого файла"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btNext);
    buttons->addWidget(btStop);
    layout->addLayout(buttons);
    connect(btNext, &QPushButton::clicked, this, &QDialog::accept);
    connect(btStop, &QPushButton::clicked, this, [this] {
        m_stopAsked = true;
        accept();
    });
    setFixedSize(560, 680);
}

void TTestPageDialog::ShowModal_() {
    // Cleared on each showing, so a stop asked for an earlier picture does not carry over to this
    // one.
    m_stopAsked = false;
    IM->update();
    exec();
}
