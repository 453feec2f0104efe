// The print engine's control and its order queue: starting and stopping, the worker's life, the order
// and picture lists, the choice of the picture in hand, and the lists' side of completing a picture.
#include "spool/Spooler.h"

#include "common/Path.h"
#include "spool/DeleteDirTree.h"
#include "spool/PrintJournal.h"
#include "spool/TTH.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

TSpooler::TSpooler(std::shared_ptr<IPrintSystem> printSystem, QObject* parent)
    : QObject(parent), m_system(printSystem), m_printer(std::move(printSystem)) {
    setObjectName(QStringLiteral("Spooler"));
    qRegisterMetaType<QList<TPrinterView>>();
    qRegisterMetaType<QList<TOrderView>>();
}

TSpooler::~TSpooler() {
    WaitForWorkerEnd();
}

void TSpooler::OpenJournal(const QString& fileName) {
    try {
        m_journal = std::make_unique<TPrintJournal>(fileName);
    } catch (const std::exception& error) {
        m_journal.reset();
        Log(QStringLiteral("Журнал печати недоступен: ") + QString::fromUtf8(error.what()));
    }
}

void TSpooler::SetSettings(const TSpoolSettings& settings) {
    const std::lock_guard lock(m_settingsMutex);
    m_settings = settings;
}

TSpoolSettings TSpooler::Settings() const {
    const std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

void TSpooler::StartWorker(int priorityIndex) {
    if (PrintThread)
        return;
    PrintThread = std::make_unique<TTH>(this, priorityIndex);
    PrintThread->start();
}

void TSpooler::SetPriorityIndex(int index) {
    if (PrintThread)
        PrintThread->SetPriorityIndex(index);
}

bool TSpooler::WorkerRunning() const {
    return PrintThread && PrintThread->isRunning();
}

bool TSpooler::Terminating() const {
    return PrintThread && PrintThread->Terminated();
}

void TSpooler::WaitForWorkerEnd() {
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

void TSpooler::Start() {
    SpoolActive = true;
    StopRequested = false;
    Q_EMIT stateChanged(TState::Running);
    Log(QStringLiteral("РАБОТАЕТ"));
}

void TSpooler::Stop() {
    if (m_stopping)
        return;
    m_stopping = true;
    Q_EMIT stateChanged(TState::Stopping);
    Log(QStringLiteral("ОСТАНАВЛИВАЕТСЯ..."));
    SpoolActive = false;
    WorkerPassDone = false;
    // Wait for the worker to finish the picture in hand; its calls and signals keep arriving meanwhile,
    // and a stop asked for from inside one of its calls ends the wait at once.
    while (!WorkerPassDone && !StopRequested && WorkerRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(25);
    }
    SpoolActive = false;
    m_stopping = false;
    Q_EMIT stateChanged(TState::Stopped);
    Log(QStringLiteral("ОСТАНОВЛЕН"));
}

void TSpooler::StopSpool() {
    if (!SpoolActive)
        return;
    StopRequested = true;
    Stop();
}

QStringList TSpooler::Orders() const {
    const std::lock_guard lock(m_queueMutex);
    return m_orders;
}

QStringList TSpooler::Pictures() const {
    const std::lock_guard lock(m_queueMutex);
    return m_pictures;
}

void TSpooler::PublishQueue() {
    QStringList orders;
    QStringList pictures;
    {
        const std::lock_guard lock(m_queueMutex);
        orders = m_orders;
        pictures = m_pictures;
    }
    // One sender at a time, so the last lists sent are the lists as they are.
    const std::lock_guard lock(m_publishMutex);
    if (orders != m_publishedOrders) {
        m_publishedOrders = orders;
        Q_EMIT ordersChanged(orders);
    }
    if (pictures != m_publishedPictures) {
        m_publishedPictures = pictures;
        Q_EMIT picturesChanged(pictures);
    }
}

void TSpooler::FindOrder() {
    {
        const std::lock_guard lock(m_queueMutex);
        FindOrderLocked();
    }
    PublishQueue();
}

void TSpooler::FindOrderLocked() {
    OrderIndex = 0;
    FileIndex = 0;
    m_orders.clear();
    // ToPrint is opened once per pass; every order of the pass is opened through it.
    QStringList names;
    QList<TPassedOver> passedOver;
    try {
        m_toPrint = TFolderHandle::Open(Path.ToPrint);
        names = ListOrderFolders(m_toPrint, &passedOver);
        m_reported.remove(Path.ToPrint);
    } catch (const TFolderError& error) {
        m_toPrint = {};
        ReportOnce(Path.ToPrint,
                   QStringLiteral("Папка очереди не читается: ") + QString::fromUtf8(error.what()));
    }
    ReportPassedOver(QString(), passedOver);
    for (const QString& name : std::as_const(names)) {
        if (Terminating())
            break;
        if (!m_orders.contains(name))
            m_orders.append(name);
    }
}

void TSpooler::ReportOnce(const QString& key, const QString& line) {
    if (m_reported.value(key) == line)
        return;
    m_reported.insert(key, line);
    Log(line);
}

void TSpooler::ReportPassedOver(const QString& order, const QList<TPassedOver>& passedOver) {
    const QString where = order.isEmpty() ? QString() : order + QLatin1Char('/');
    QSet<QString> now;
    for (const TPassedOver& entry : passedOver)
        now.insert(QStringLiteral("Пропущено: ") + where + entry.Name + QStringLiteral(" - ") + entry.Reason);
    QSet<QString>& told = m_passedOverTold[order];
    for (const QString& line : std::as_const(now))
        if (!told.contains(line))
            Log(line);
    if (now.isEmpty())
        m_passedOverTold.remove(order);
    else
        told = now;
}

void TSpooler::ListOrderFiles(const QString& orderDir) {
    {
        const std::lock_guard lock(m_queueMutex);
        try {
            TakeOrderFilesLocked(orderDir, TOrderFiles(TFolderHandle::Open(orderDir)));
        } catch (const TFolderError&) {
            TakeOrderFilesLocked(orderDir, TOrderFiles());
        }
    }
    PublishQueue();
}

bool TSpooler::ListOrderFilesLocked(const QString& order) {
    const QString orderDir = Path.ToPrint + order;
    const QString key = orderDir + QStringLiteral("/");
    try {
        TakeOrderFilesLocked(orderDir, TOrderFiles(m_toPrint.OpenFolder(order)));
        m_reported.remove(key);
        ReportPassedOver(order, m_orderFiles.PassedOver());
        return true;
    } catch (const TFolderError& error) {
        TakeOrderFilesLocked(orderDir, TOrderFiles());
        ReportOnce(key, QStringLiteral("Папка заказа не читается: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

void TSpooler::TakeOrderFilesLocked(const QString& orderDir, TOrderFiles files) {
    // The picture list belongs to one order and follows its folder: pictures that went away by other
    // means are dropped, new ones are appended.
    if (m_filesOrder != orderDir) {
        m_pictures.clear();
        m_filesOrder = orderDir;
    }
    m_orderFiles = std::move(files); // the folder listed once for the whole pass
    const QStringList& pictures = m_orderFiles.Pictures();
    m_pictures.removeIf([&](const QString& name) { return !pictures.contains(name); });
    for (const QString& name : pictures) {
        if (Terminating())
            break;
        if (!m_pictures.contains(name))
            m_pictures.append(name);
    }
}

void TSpooler::ReportUnprintable(const QString& orderName, const QString& fileName,
                                 const TPictureSettings& settings) {
    const QString picture = orderName + QLatin1Char('/') + fileName;
    QString reason;
    if (!settings.found)
        reason = QStringLiteral("Нет файла параметров печати: ") + picture + QStringLiteral(".ini");
    else if (!settings.ReadError.isEmpty())
        reason = QStringLiteral("Файл параметров печати не читается: ") + orderName + QLatin1Char('/') +
                 m_orderFiles.SettingsName(fileName) + QStringLiteral(" (") + settings.ReadError +
                 QStringLiteral(")");
    else if (settings.Format.isEmpty())
        reason = QStringLiteral("Не указан формат печати: ") + picture;
    else
        reason = QStringLiteral("Не указано количество копий: ") + picture;
    ReportOnce(Path.ToPrint + picture, reason + QStringLiteral(" - файл пропущен"));
}

int TSpooler::FirstReadyPicture(const QString& orderName) {
    const QString orderDir = Path.ToPrint + orderName;
    const TFolderHandle& folder = m_orderFiles.Folder();
    for (int i = 0; i < m_pictures.size(); ++i) {
        const QString& name = m_pictures.at(i);
        const QString path = orderDir + QLatin1Char('/') + name;
        // A picture or settings file still being written waits for a later pass.
        const QString settingsName = m_orderFiles.SettingsName(name);
        if (!m_stability.IsStable(folder, name) ||
            (!settingsName.isEmpty() && !m_stability.IsStable(folder, settingsName))) {
            m_pictureSettling = true;
            continue;
        }
        const TPictureSettings settings = m_orderFiles.Settings(name);
        if (!settings.Printable()) {
            ReportUnprintable(orderName, name, settings);
            continue;
        }
        m_reported.remove(path);
        if (PassedOverForGood(folder, orderName, name))
            continue;
        // A picture that went out already (its deletion failed, or the server ended before it) is not
        // printed again: its clean-up is tried again.
        if (m_journal && m_journal->WasSent(TPictureIdentity::Of(folder, orderName, name))) {
            if (CleanUpSentPicture(orderName, name)) {
                m_pictures.removeAt(i--);
            }
            continue;
        }
        // A picture whose printers cannot take it now waits; the others go on.
        if (FormatWaitsThisPass(settings.Format)) {
            m_waitingForPrinter = true;
            continue;
        }
        return i;
    }
    return -1;
}

bool TSpooler::FormatWaitsThisPass(const QString& formatName) {
    const auto known = m_formatsLooked.constFind(formatName);
    if (known != m_formatsLooked.constEnd())
        return *known;
    const bool waits = FormatWaits(formatName);
    m_formatsLooked.insert(formatName, waits);
    if (waits && !m_waitingFormats.contains(formatName)) {
        m_waitingFormats.insert(formatName);
        Log(QStringLiteral("Нет готового принтера для формата \"") + formatName +
            QStringLiteral("\": ожидание"));
    } else if (!waits && m_waitingFormats.remove(formatName)) {
        Log(QStringLiteral("Принтер для формата \"") + formatName +
            QStringLiteral("\" готов: печать продолжается"));
    }
    return waits;
}

bool TSpooler::OrderQuiet(const QString& order) {
    // Nothing added, changed or open for writing for the stability interval: the folder itself (a
    // picture added or removed changes its time) and every picture with its settings file.
    if (!m_stability.IsStable(m_toPrint, order))
        return false;
    const TFolderHandle& folder = m_orderFiles.Folder();
    for (const QString& name : std::as_const(m_pictures)) {
        const QString settingsName = m_orderFiles.SettingsName(name);
        if (!m_stability.IsStable(folder, name) ||
            (!settingsName.isEmpty() && !m_stability.IsStable(folder, settingsName)))
            return false;
    }
    return true;
}

void TSpooler::PassOver(const QString& orderName, const QString& fileName, const TPictureIdentity& identity,
                        const QString& reason) {
    {
        const std::lock_guard lock(m_queueMutex);
        m_unprintable.insert(Path.ToPrint + orderName + QLatin1Char('/') + fileName, identity);
    }
    Log(QStringLiteral("Файл не может быть напечатан: ") + orderName + QLatin1Char('/') + fileName +
        QStringLiteral(" (") + reason + QStringLiteral(") - файл пропущен"));
}

bool TSpooler::PassedOverForGood(const TFolderHandle& orderFolder, const QString& order,
                                 const QString& fileName) const {
    const auto found = m_unprintable.constFind(Path.ToPrint + order + QLatin1Char('/') + fileName);
    return found != m_unprintable.constEnd() && *found == TPictureIdentity::Of(orderFolder, order, fileName);
}

TSpooler::TOrderLook TSpooler::LookAtOrder(int index, bool begun, TTH& worker) {
    const QString order = m_orders.at(index);
    if (!ListOrderFilesLocked(order))
        return TOrderLook::Nothing;
    if (m_pictures.isEmpty()) {
        if (m_stability.IsStable(m_toPrint, order) && m_toPrint.RemoveFolder(order)) {
            // An order without pictures and without anything else: its folder goes.
            m_orders.removeAt(index);
            return TOrderLook::Gone;
        }
        return TOrderLook::Nothing;
    }
    // An order is begun only once it has arrived whole.
    if (!begun && !OrderQuiet(order)) {
        m_pictureSettling = true;
        return TOrderLook::Incomplete;
    }
    const bool settlingBefore = m_pictureSettling;
    m_pictureSettling = false;
    const int ready = FirstReadyPicture(order);
    const bool settling = m_pictureSettling;
    m_pictureSettling = settlingBefore || settling;
    if (ready < 0)
        return settling ? TOrderLook::Incomplete : TOrderLook::Nothing;
    OrderIndex = index;
    FileIndex = ready;
    m_orderInHand = order;
    worker.FOrderName = order;
    worker.FFileName = m_pictures.at(ready);
    worker.FOrderFolder = m_orderFiles.Folder();
    worker.FSettingsName = m_orderFiles.SettingsName(worker.FFileName);
    worker.flTestPrint = Settings().TestPrint;
    return TOrderLook::Chosen;
}

void TSpooler::ChooseNextPicture(TTH& worker) {
    m_pictureSettling = false;
    m_waitingForPrinter = false;
    // Nothing is chosen while the journal holds jobs of an ended server not yet settled.
    if (!SpoolActive || (m_journal && !m_journalRecovered))
        return;
    {
        const std::lock_guard lock(m_queueMutex);
        m_formatsLooked.clear();
        bool decided = false;
        // The order begun goes on before any other while it has pictures to print (also ones added to
        // it later), and is waited for while a picture of it is still being written.
        if (const qsizetype begun = m_orders.indexOf(m_orderInHand); !m_orderInHand.isEmpty() && begun >= 0) {
            const TOrderLook look = LookAtOrder(int(begun), true, worker);
            decided = look != TOrderLook::Nothing;
            if (look == TOrderLook::Gone)
                m_orderInHand.clear();
        }
        if (!decided) {
            m_orderInHand.clear();
            while (OrderIndex < m_orders.size()) {
                const TOrderLook look = LookAtOrder(OrderIndex, false, worker);
                if (look == TOrderLook::Chosen || look == TOrderLook::Gone)
                    break;
                ++OrderIndex;
            }
        }
    }
    PublishQueue();
}

bool TSpooler::DropFinishedPicture(const QString& orderName, const QString& fileName, int copiesPrinted) {
    bool orderFound = true;
    {
        const std::lock_guard lock(m_queueMutex);
        m_reported.remove(Path.ToPrint + orderName + QLatin1Char('/') + fileName);
        m_pictures.removeOne(fileName);
        if (copiesPrinted > 0) {
            QPair<int, int>& done = m_orderDone[orderName];
            ++done.first;
            done.second += copiesPrinted;
            m_viewClock.invalidate(); // the progress shows on the next pass
        }
        if (m_pictures.isEmpty() && !m_orders.isEmpty()) {
            const qsizetype order = m_orders.indexOf(orderName);
            if (order >= 0)
                m_orders.removeAt(order);
            m_toPrint.RemoveFolder(orderName); // only an empty folder goes; others come back next pass
            orderFound = order >= 0;
        }
    }
    PublishQueue();
    return orderFound;
}

void TSpooler::ClearSpool() {
    {
        const std::lock_guard lock(m_queueMutex);
        DeleteDirTree(Path.ToPrint, true, false, false);
        m_pictures.clear();
        m_filesOrder.clear();
        FindOrderLocked();
    }
    PublishQueue();
}
