// The queue page's operator side: clearing the queue, and the test-print window the engine's test
// pages are shown in.
#include "app/ImageView.h"
#include "app/QarnServer.h"
#include "app/TestPrintUnit.h"
#include "platform/MessageBox.h"
#include "spool/TTH.h"

#include <QMessageBox>

void TQarnServer::btClearSpoolClick() {
    if (ShowMessageBox(this, TBoxKind::Question, QStringLiteral("Очистить очередь печати ?")) ==
        QMessageBox::Yes)
        ClearSpool();
}

void TQarnServer::ClearSpool() {
    Spooler->ClearSpool();
}

void TQarnServer::ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) {
    // The worker waits until the operator has closed the window.
    Spooler->PrintThread->Synchronize([&] {
        TestPrintForm->setWindowTitle(orderName + QLatin1Char('/') + fileName + QStringLiteral(" - ") +
                                      QStringLiteral("Предварительный просмотр"));
        TestPrintForm->IM->setImage(page);
        TestPrintForm->ShowModal_();
    });
}
