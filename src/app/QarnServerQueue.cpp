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
        if (TestPrintForm->StopAsked())
            StopAfterTestPage(orderName + QLatin1Char('/') + fileName);
    });
}

void TQarnServer::StopAfterTestPage(const QString& picture) {
    if (!Spooler->SpoolActive)
        return;
    Log(QStringLiteral("Остановка оператором после просмотра: ") + picture);
    // The worker waits in this call for the picture it shows: the stop a step asks for ends at once,
    // and the worker finishes the picture and begins no other.
    m_operatorStop = true;
    Spooler->StopSpool();
    m_operatorStop = false;
}
