// The queue page's operator side: clearing the queue, and the test-print window the engine's test
// pages are shown in.
#include "core/engine/PrintWorker.h"
#include "gui/main/MainWindow.h"
#include "gui/main/TestPageDialog.h"
#include "gui/widgets/ImageView.h"
#include "gui/widgets/MessageBox.h"

#include <QMessageBox>

void TMainWindow::btClearSpoolClick() {
    if (ShowMessageBox(this, TBoxKind::Question, QStringLiteral("Очистить очередь печати?")) ==
        QMessageBox::Yes)
        ClearSpool();
}

void TMainWindow::ClearSpool() {
    Engine->ClearSpool();
}

void TMainWindow::ShowTestPage(const QString& orderName, const QString& fileName, const QImage& page) {
    // The worker waits until the operator has closed the window.
    Engine->Worker()->Synchronize([&] {
        TestPrintForm->setWindowTitle(orderName + QLatin1Char('/') + fileName + QStringLiteral(" - ") +
                                      QStringLiteral("Предварительный просмотр"));
        TestPrintForm->IM->SetImage(page);
        TestPrintForm->ShowModal_();
        if (TestPrintForm->StopAsked())
            StopAfterTestPage(orderName + QLatin1Char('/') + fileName);
    });
}

void TMainWindow::StopAfterTestPage(const QString& picture) {
    if (!Engine->SpoolActive)
        return;
    Log(QStringLiteral("Остановка оператором после просмотра: ") + picture);
    // The worker waits in this call for the picture it shows: the stop a step asks for ends at once,
    // and the worker finishes the picture and begins no other.
    m_operatorStop = true;
    Engine->StopFromStepByOperator();
    m_operatorStop = false;
}
