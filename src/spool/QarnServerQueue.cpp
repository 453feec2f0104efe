// The order queue on the main thread: the order and picture lists, the choice of the picture in hand,
// completion of the lists, clearing the queue, and the worker's life.
#include "app/QarnServer.h"
#include "common/Path.h"
#include "platform/MessageBox.h"
#include "spool/DeleteDirTree.h"
#include "spool/TTH.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QListWidget>

bool TQarnServer::WorkerRunning() const {
    return PrintThread && PrintThread->isRunning();
}

void TQarnServer::WaitForWorkerEnd() {
    if (!PrintThread)
        return;
    PrintThread->Terminate();
    // The worker may be waiting for a call on this thread: keep serving them while it ends.
    QDeadlineTimer deadline(30000);
    while (!PrintThread->isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        PrintThread->wait(25);
    }
    if (PrintThread->isFinished())
        PrintThread.reset();
    else
        (void)PrintThread.release(); // stuck in the system: leave it to the end of the process
}

void TQarnServer::FindOrder() {
    OrderIndex = 0;
    FileIndex = 0;
    lbOrders->clear();
    for (const QString& name : ListOrderFolders(Path.ToPrint)) {
        if (PrintThread && PrintThread->Terminated())
            break;
        if (FindRow(lbOrders, name) < 0)
            lbOrders->addItem(name);
    }
}

void TQarnServer::ListOrderFiles(const QString& orderDir) {
    // The picture list belongs to one order and follows its folder: pictures that went away by other
    // means are dropped, new ones are appended.
    if (m_filesOrder != orderDir) {
        lbFiles->clear();
        m_filesOrder = orderDir;
    }
    const QStringList pictures = ListPictures(orderDir);
    for (int i = lbFiles->count() - 1; i >= 0; --i)
        if (!pictures.contains(lbFiles->item(i)->text()))
            delete lbFiles->takeItem(i);
    for (const QString& name : pictures) {
        if (PrintThread && PrintThread->Terminated())
            break;
        if (FindRow(lbFiles, name) < 0)
            lbFiles->addItem(name);
    }
}

void TQarnServer::ReportUnprintable(const QString& orderName, const QString& fileName,
                                    const TPictureSettings& settings) {
    const QString picture = orderName + QLatin1Char('/') + fileName;
    QString reason;
    if (!settings.found)
        reason = QStringLiteral("Нет файла параметров печати: ") + picture + QStringLiteral(".ini");
    else if (settings.Format.isEmpty())
        reason = QStringLiteral("Не указан формат печати: ") + picture;
    else
        reason = QStringLiteral("Не указано количество копий: ") + picture;
    const QString key = Path.ToPrint + picture;
    if (m_reported.value(key) == reason)
        return;
    m_reported.insert(key, reason);
    Log(reason + QStringLiteral(" - файл пропущен"));
}

int TQarnServer::FirstReadyPicture(const QString& orderName) {
    const QString orderDir = Path.ToPrint + orderName;
    for (int i = 0; i < lbFiles->count(); ++i) {
        const QString name = lbFiles->item(i)->text();
        const QString path = orderDir + QLatin1Char('/') + name;
        // A picture or settings file still being written waits for a later pass.
        const QString settingsFile = FindPictureSettingsFile(orderDir, name);
        if (!m_stability.IsStable(path) || (!settingsFile.isEmpty() && !m_stability.IsStable(settingsFile))) {
            PictureSettling = true;
            continue;
        }
        const TPictureSettings settings = ReadPictureSettings(orderDir, name);
        if (settings.Printable()) {
            m_reported.remove(path);
            return i;
        }
        ReportUnprintable(orderName, name, settings);
    }
    return -1;
}

void TQarnServer::ChooseNextPicture(TTH& worker) {
    PictureSettling = false;
    if (!SpoolActive)
        return;
    for (;;) {
        if (lbOrders->count() == 0 || OrderIndex >= lbOrders->count())
            return;
        const QString order = lbOrders->item(OrderIndex)->text();
        const QString orderDir = Path.ToPrint + order;
        ListOrderFiles(orderDir);
        if (lbFiles->count() > 0) {
            const int ready = FirstReadyPicture(order);
            if (ready >= 0) {
                FileIndex = ready;
                worker.FOrderName = order;
                worker.FFileName = lbFiles->item(ready)->text();
                worker.flTestPrint = cbTestPrint->isChecked();
                return;
            }
        } else if (m_stability.IsStable(orderDir) && QDir().rmdir(orderDir)) {
            // An order without pictures and without anything else: its folder goes.
            delete lbOrders->takeItem(OrderIndex);
            return;
        }
        ++OrderIndex;
        if (OrderIndex >= lbOrders->count())
            return;
    }
}

bool TQarnServer::DropFinishedPicture(const QString& orderName, const QString& fileName) {
    m_reported.remove(Path.ToPrint + orderName + QLatin1Char('/') + fileName);
    const int picture = FindRow(lbFiles, fileName);
    if (picture >= 0)
        delete lbFiles->takeItem(picture);
    if (lbFiles->count() > 0 || lbOrders->count() == 0)
        return true;

    const int order = FindRow(lbOrders, orderName);
    if (order >= 0)
        delete lbOrders->takeItem(order);
    QDir().rmdir(Path.ToPrint + orderName); // only an empty folder goes; others come back next pass
    return order >= 0;
}

void TQarnServer::ShowReady() {
    if (SpoolActive)
        lbStatus->setText(QStringLiteral("ГОТОВ"));
}

void TQarnServer::btClearSpoolClick() {
    if (ShowMessageBox(this, TBoxKind::Question, QStringLiteral("Очистить очередь печати ?")) ==
        QMessageBox::Yes)
        ClearSpool();
}

void TQarnServer::ClearSpool() {
    DeleteDirTree(Path.ToPrint, true, false, false);
    lbFiles->clear();
    m_filesOrder.clear();
    FindOrder();
}
