// The order queue's lists and the choice of the next picture.
#include "core/engine/OrderQueue.h"

#include "core/engine/EngineHost.h"
#include "core/engine/PictureCleanUp.h"
#include "core/engine/PrinterTurn.h"
#include "core/files/DeleteDirTree.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

TOrderQueue::TOrderQueue(IEngineHost& host, TPrinterTurn& turn, TPictureCleanUp& cleanUp)
    : m_host(host), m_turn(turn), m_cleanUp(cleanUp) {
    qRegisterMetaType<QList<TOrderView>>();
}

QStringList TOrderQueue::Orders() const {
    const std::lock_guard lock(m_queueMutex);
    return m_orders;
}

QStringList TOrderQueue::Pictures() const {
    const std::lock_guard lock(m_queueMutex);
    return m_pictures;
}

void TOrderQueue::PublishQueue() {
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

void TOrderQueue::FindOrder() {
    {
        const std::lock_guard lock(m_queueMutex);
        FindOrderLocked();
    }
    PublishQueue();
}

void TOrderQueue::FindOrderLocked() {
    m_orderIndex = 0;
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
        if (m_host.Terminating())
            break;
        if (!m_orders.contains(name))
            m_orders.append(name);
    }
}

void TOrderQueue::ReportOnce(const QString& key, const QString& line) {
    if (m_reported.value(key) == line)
        return;
    m_reported.insert(key, line);
    m_host.Log(line);
}

void TOrderQueue::ReportPassedOver(const QString& order, const QList<TPassedOver>& passedOver) {
    const QString where = order.isEmpty() ? QString() : order + QLatin1Char('/');
    QSet<QString> now;
    for (const TPassedOver& entry : passedOver)
        now.insert(QStringLiteral("Пропущено: ") + where + entry.Name + QStringLiteral(" - ") + entry.Reason);
    QSet<QString>& told = m_passedOverTold[order];
    for (const QString& line : std::as_const(now))
        if (!told.contains(line))
            m_host.Log(line);
    if (now.isEmpty())
        m_passedOverTold.remove(order);
    else
        told = now;
}

void TOrderQueue::ListOrderFiles(const QString& orderDir) {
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

bool TOrderQueue::ListOrderFilesLocked(const QString& order) {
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

void TOrderQueue::TakeOrderFilesLocked(const QString& orderDir, TOrderFiles files) {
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
        if (m_host.Terminating())
            break;
        if (!m_pictures.contains(name))
            m_pictures.append(name);
    }
}

void TOrderQueue::ReportUnprintable(const QString& orderName, const QString& fileName,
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

int TOrderQueue::FirstReadyPicture(const QString& orderName) {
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
            if (m_cleanUp.CleanUpSentPicture(folder, orderName, name, settingsName)) {
                m_pictures.removeAt(i--);
            }
            continue;
        }
        // A picture whose printers cannot take it now waits; the others go on.
        if (m_turn.FormatWaitsThisChoice(settings.Format)) {
            m_waitingForPrinter = true;
            continue;
        }
        return i;
    }
    return -1;
}

bool TOrderQueue::OrderQuiet(const QString& order) {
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

void TOrderQueue::PassOver(const QString& orderName, const QString& fileName,
                           const TPictureIdentity& identity, const QString& reason) {
    {
        const std::lock_guard lock(m_queueMutex);
        m_unprintable.insert(Path.ToPrint + orderName + QLatin1Char('/') + fileName, identity);
    }
    m_host.Log(QStringLiteral("Файл не может быть напечатан: ") + orderName + QLatin1Char('/') + fileName +
               QStringLiteral(" (") + reason + QStringLiteral(") - файл пропущен"));
}

bool TOrderQueue::PassedOverForGood(const TFolderHandle& orderFolder, const QString& order,
                                    const QString& fileName) const {
    const auto found = m_unprintable.constFind(Path.ToPrint + order + QLatin1Char('/') + fileName);
    return found != m_unprintable.constEnd() && *found == TPictureIdentity::Of(orderFolder, order, fileName);
}

TOrderQueue::TOrderLook TOrderQueue::LookAtOrder(int index, bool begun,
                                                 std::optional<TPictureInHand>& chosen) {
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
    m_orderIndex = index;
    m_orderInHand = order;
    TPictureInHand& picture = chosen.emplace();
    picture.Order = order;
    picture.File = m_pictures.at(ready);
    picture.OrderFolder = m_orderFiles.Folder();
    picture.SettingsName = m_orderFiles.SettingsName(picture.File);
    picture.TestMode = m_host.Settings().TestPrint;
    return TOrderLook::Chosen;
}

std::optional<TPictureInHand> TOrderQueue::ChooseNextPicture(bool mayChoose) {
    m_pictureSettling = false;
    m_waitingForPrinter = false;
    if (!mayChoose)
        return std::nullopt;
    std::optional<TPictureInHand> chosen;
    {
        const std::lock_guard lock(m_queueMutex);
        m_turn.BeginChoice();
        bool decided = false;
        // The order begun goes on before any other while it has pictures to print (also ones added to
        // it later), and is waited for while a picture of it is still being written.
        if (const qsizetype begun = m_orders.indexOf(m_orderInHand); !m_orderInHand.isEmpty() && begun >= 0) {
            const TOrderLook look = LookAtOrder(int(begun), true, chosen);
            decided = look != TOrderLook::Nothing;
            if (look == TOrderLook::Gone)
                m_orderInHand.clear();
        }
        if (!decided) {
            m_orderInHand.clear();
            while (m_orderIndex < m_orders.size()) {
                const TOrderLook look = LookAtOrder(m_orderIndex, false, chosen);
                if (look == TOrderLook::Chosen || look == TOrderLook::Gone)
                    break;
                ++m_orderIndex;
            }
        }
    }
    PublishQueue();
    return chosen;
}

bool TOrderQueue::DropFinishedPicture(const QString& orderName, const QString& fileName, int copiesPrinted) {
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

void TOrderQueue::ClearSpool() {
    {
        const std::lock_guard lock(m_queueMutex);
        DeleteDirTree(Path.ToPrint, true, false, false);
        m_pictures.clear();
        m_filesOrder.clear();
        FindOrderLocked();
    }
    PublishQueue();
}
