// The order queue's lists and the choice of the next picture.
#include "core/engine/OrderQueue.h"

#include "core/engine/EngineHost.h"
#include "core/engine/PictureCleanUp.h"
#include "core/engine/PrinterTurn.h"
#include "core/files/DeleteDirTree.h"
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"

#include <algorithm>

TOrderQueue::TOrderQueue(IEngineHost& host, TPrinterTurn& turn, TPictureCleanUp& cleanUp)
    : m_host(host), m_turn(turn), m_cleanUp(cleanUp) {
    qRegisterMetaType<QList<TOrderView>>();
}

void TOrderQueue::SetClock(TStabilityTracker::Clock clock) {
    const std::lock_guard lock(m_queueMutex);
    m_clock = clock;
    m_stability = TStabilityTracker(std::move(clock));
}

TOrderQueue::TFileMark TOrderQueue::TFileMark::Of(const std::optional<struct stat>& status) {
    TFileMark mark;
    if (status) {
        mark.Exists = true;
        mark.Inode = quint64(status->st_ino);
        mark.Size = status->st_size;
        mark.ModifiedNs = qint64(status->st_mtim.tv_sec) * 1000000000 + status->st_mtim.tv_nsec;
        mark.ChangedNs = qint64(status->st_ctim.tv_sec) * 1000000000 + status->st_ctim.tv_nsec;
    }
    return mark;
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
    // One sender at a time, so the last lists sent are the lists as they are. The lists are kept as
    // copies of the queue's own also when they are equal: while they share their data, the next
    // comparison costs nothing however many pictures wait.
    const std::lock_guard lock(m_publishMutex);
    const bool ordersDiffer = orders != m_publishedOrders;
    const bool picturesDiffer = pictures != m_publishedPictures;
    m_publishedOrders = orders;
    m_publishedPictures = pictures;
    if (ordersDiffer)
        Q_EMIT ordersChanged(orders);
    if (picturesDiffer)
        Q_EMIT picturesChanged(pictures);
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
        // Listed again only when it changed, as an order's folder is.
        const TFileMark mark = TFileMark::Of(m_toPrint.Stat());
        const qint64 now = m_clock();
        if (m_toPrintListing.StillHolds(mark, now)) {
            names = m_toPrintNames;
            passedOver = m_toPrintPassedOver;
        } else {
            names = ListOrderFolders(m_toPrint, &passedOver);
            m_toPrintListing.Listed(mark, now);
            m_toPrintNames = names;
            m_toPrintPassedOver = passedOver;
        }
        m_reported.remove(Path.ToPrint);
    } catch (const TFolderError& error) {
        m_toPrint = {};
        ReportOnce(Path.ToPrint,
                   QStringLiteral("Папка очереди не читается: ") + QString::fromUtf8(error.what()));
    }
    ReportPassedOver(QString(), passedOver);
    QSet<QString> listed;
    for (const QString& name : std::as_const(names)) {
        if (m_host.Terminating())
            break;
        if (!listed.contains(name)) {
            listed.insert(name);
            m_orders.append(name);
        }
    }
    // The operator's express orders go first; marks of orders that went are dropped.
    if (!m_marks.Empty()) {
        m_orders = m_marks.Ordered(m_orders);
        try {
            m_marks.Keep(listed);
            m_reported.remove(QStringLiteral("marks"));
        } catch (const std::exception& error) {
            ReportOnce(QStringLiteral("marks"), QString::fromUtf8(error.what()));
        }
    }
    // What was learnt of orders that went is forgotten.
    m_memos.removeIf(
        [&listed](const QHash<QString, TOrderMemo>::iterator& it) { return !listed.contains(it.key()); });
    m_emptiedHere.removeIf([&listed](const QString& order) { return !listed.contains(order); });
    m_toldPictures.removeIf([&listed](const QHash<QString, QHash<QString, QString>>::iterator& it) {
        return !listed.contains(it.key());
    });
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

TOrderFiles TOrderQueue::ListedFiles(const QString& order, bool* sameListing) {
    const TFolderHandle folder = m_toPrint.OpenFolder(order);
    // The folder's look is taken before its listing: a change in between shows on the next pass.
    const TFileMark mark = TFileMark::Of(folder.Stat());
    TOrderMemo& memo = m_memos[order];
    const qint64 now = m_clock();
    if (memo.Listing.StillHolds(mark, now)) {
        memo.Unchanged = now >= memo.CheckedMs && now - memo.CheckedMs < kRecheckMs;
        if (!memo.Unchanged)
            memo.CheckedMs = now;
        if (sameListing)
            *sameListing = true;
        return memo.Files.WithFolder(folder);
    }
    TOrderFiles files(folder);
    ++m_listings;
    memo.NothingReady = false;
    memo.ViewValid = false;
    memo.Listing.Listed(mark, now);
    memo.CheckedMs = now;
    memo.Unchanged = false;
    memo.Files = files.WithFolder(TFolderHandle());
    const QStringList& pictures = files.Pictures();
    const QSet<QString> present(pictures.begin(), pictures.end());
    memo.Pictures.removeIf(
        [&present](const QHash<QString, TPictureMemo>::iterator& it) { return !present.contains(it.key()); });
    return files;
}

TOrderQueue::TPictureMemo& TOrderQueue::LookAtPicture(const TOrderFiles& files, const QString& order,
                                                      const QString& name) {
    TOrderMemo& orderMemo = m_memos[order];
    // In a folder that stays as it was, a picture found complete needs no new look for a while.
    if (orderMemo.Unchanged) {
        const auto known = orderMemo.Pictures.find(name);
        if (known != orderMemo.Pictures.end() && known->Stable)
            return *known;
    }
    const TFolderHandle& folder = files.Folder();
    const QString settingsName = files.SettingsName(name);
    const TFileMark picture = TFileMark::Of(folder.StatOf(name));
    const TFileMark settings =
        settingsName.isEmpty() ? TFileMark() : TFileMark::Of(folder.StatOf(settingsName));
    TPictureMemo& memo = orderMemo.Pictures[name];
    if (memo.Picture != picture || memo.Settings != settings) {
        orderMemo.NothingReady = false;
        orderMemo.ViewValid = false;
        memo = TPictureMemo();
        memo.Picture = picture;
        memo.Settings = settings;
        memo.SeenMs = m_clock();
    }
    return memo;
}

bool TOrderQueue::PictureStable(const TOrderFiles& files, TPictureMemo& memo, const QString& name) {
    // Once found complete, a picture that still looks the same is not looked into again. Both files are
    // looked at on every look: the quiet second of each counts from when it was first seen.
    if (!memo.Stable) {
        const QString settingsName = files.SettingsName(name);
        const bool picture = m_stability.IsStable(files.Folder(), name);
        const bool settings = settingsName.isEmpty() || m_stability.IsStable(files.Folder(), settingsName);
        memo.Stable = picture && settings;
    }
    return memo.Stable;
}

const TPictureSettings& TOrderQueue::SettingsOf(const TOrderFiles& files, TPictureMemo& memo,
                                                const QString& name) {
    if (!memo.SettingsRead) {
        memo.PictureSettings = files.Settings(name);
        memo.SettingsRead = true;
    }
    return memo.PictureSettings;
}

bool TOrderQueue::ListOrderFilesLocked(const QString& order) {
    const QString orderDir = Path.ToPrint + order;
    const QString key = orderDir + QStringLiteral("/");
    try {
        bool sameListing = false;
        TOrderFiles files = ListedFiles(order, &sameListing);
        if (sameListing && m_filesOrder == orderDir)
            m_orderFiles = std::move(files); // the picture list is in line with it already
        else
            TakeOrderFilesLocked(orderDir, std::move(files));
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
    const QSet<QString> present(pictures.begin(), pictures.end());
    m_pictures.removeIf([&present](const QString& name) { return !present.contains(name); });
    QSet<QString> known(m_pictures.begin(), m_pictures.end());
    for (const QString& name : pictures) {
        if (m_host.Terminating())
            break;
        if (!known.contains(name)) {
            known.insert(name);
            m_pictures.append(name);
        }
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
    // Told once for that picture, again only when the reason changes.
    const QString line = reason + QStringLiteral(" - файл пропущен");
    QString& told = m_toldPictures[orderName][fileName];
    if (told == line)
        return;
    told = line;
    m_host.Log(line);
}

void TOrderQueue::ForgetTold(const QString& orderName, const QString& fileName) {
    const auto order = m_toldPictures.find(orderName);
    if (order == m_toldPictures.end())
        return;
    order->remove(fileName);
    if (order->isEmpty())
        m_toldPictures.erase(order);
}

int TOrderQueue::FirstReadyPicture(const QString& orderName, QSet<QString>& waited) {
    const TFolderHandle& folder = m_orderFiles.Folder();
    for (int i = 0; i < m_pictures.size(); ++i) {
        const QString name = m_pictures.at(i);
        // A picture or settings file still being written waits for a later pass.
        TPictureMemo& memo = LookAtPicture(m_orderFiles, orderName, name);
        if (!PictureStable(m_orderFiles, memo, name)) {
            m_pictureSettling = true;
            continue;
        }
        // A picture found cut short waits for its writer without holding anything else back; once the
        // wait is over it goes to the print step again, which finds it broken.
        if (memo.Incomplete) {
            const qint64 ends = memo.SeenMs + m_host.Settings().StillWritingMs;
            if (m_clock() < ends) {
                qint64& first = m_memos[orderName].WriterWaitEndsMs;
                first = first == 0 ? ends : std::min(first, ends);
                continue;
            }
        }
        const TPictureSettings& settings = SettingsOf(m_orderFiles, memo, name);
        if (!settings.Printable()) {
            // Told once for as long as it looks the same (the queue's view may have read them first).
            if (!memo.UnprintableTold) {
                memo.UnprintableTold = true;
                ReportUnprintable(orderName, name, settings);
            }
            continue;
        }
        ForgetTold(orderName, name);
        if (PassedOverForGood(folder, orderName, name))
            continue;
        // A picture that went out already (its deletion failed, or the server ended before it) is not
        // printed again: its clean-up is tried again. The journal's answer holds until it changes.
        if (m_journal && memo.NotSentAt != m_journal->Generation() + 1) {
            const quint64 generation = m_journal->Generation();
            if (m_journal->WasSent(TPictureIdentity::Of(folder, orderName, name))) {
                if (m_cleanUp.CleanUpSentPicture(folder, orderName, name, m_orderFiles.SettingsName(name))) {
                    m_memos[orderName].Pictures.remove(name);
                    m_memos[orderName].ViewValid = false;
                    m_emptiedHere.insert(orderName);
                    m_pictures.removeAt(i--);
                }
                continue;
            }
            memo.NotSentAt = generation + 1;
        }
        // A picture whose printers cannot take it now waits; the others go on.
        if (m_turn.FormatWaitsThisChoice(settings.Format)) {
            m_waitingForPrinter = true;
            waited.insert(settings.Format);
            continue;
        }
        // The picture to print is looked into once more as it is now: nobody may be writing it.
        memo.Stable = false;
        if (!PictureStable(m_orderFiles, memo, name)) {
            m_pictureSettling = true;
            continue;
        }
        return i;
    }
    return -1;
}

bool TOrderQueue::OrderQuiet(const QString& order) {
    // Nothing added, changed or open for writing for the stability interval: the folder itself (a
    // picture added or removed changes its time) and every picture with its settings file. Everything is
    // looked at, so that an order's files seen for the first time are all seen on the same pass and are
    // quiet together a second later.
    TOrderMemo& memo = m_memos[order];
    bool quiet = true;
    if (!memo.Unchanged || !memo.FolderQuiet) {
        memo.FolderQuiet = m_stability.IsStable(m_toPrint, order);
        quiet = memo.FolderQuiet;
    }
    for (const QString& name : std::as_const(m_pictures)) {
        if (m_host.Terminating())
            return false;
        if (!PictureStable(m_orderFiles, LookAtPicture(m_orderFiles, order, name), name))
            quiet = false;
    }
    return quiet;
}

bool TOrderQueue::StillBeingWritten(const QString& orderName, const QString& fileName,
                                    const TFolderHandle& orderFolder) {
    const std::lock_guard lock(m_queueMutex);
    TOrderMemo& orderMemo = m_memos[orderName];
    orderMemo.NothingReady = false;
    orderMemo.ViewValid = false;
    TPictureMemo& memo = orderMemo.Pictures[fileName];
    // Looked at as it is now: a change since it was chosen starts the wait again.
    const TFileMark picture = TFileMark::Of(orderFolder.StatOf(fileName));
    if (memo.Picture != picture || memo.SeenMs == 0) {
        const TFileMark settings = memo.Settings;
        memo = TPictureMemo();
        memo.Picture = picture;
        memo.Settings = settings;
        memo.SeenMs = m_clock();
    }
    memo.Incomplete = m_clock() - memo.SeenMs < m_host.Settings().StillWritingMs;
    return memo.Incomplete;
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
    if (m_unprintable.isEmpty())
        return false;
    const auto found = m_unprintable.constFind(Path.ToPrint + order + QLatin1Char('/') + fileName);
    return found != m_unprintable.constEnd() && *found == TPictureIdentity::Of(orderFolder, order, fileName);
}

TOrderQueue::TOrderMemo* TOrderQueue::UnchangedMemo(const QString& order, bool forView) {
    const auto found = m_memos.find(order);
    if (found == m_memos.end())
        return nullptr;
    const qint64 now = m_clock();
    if (!forView && (now < found->CheckedMs || now - found->CheckedMs >= kRecheckMs))
        return nullptr;
    if (!found->Listing.StillHolds(TFileMark::Of(m_toPrint.StatOf(order)), now))
        return nullptr;
    return &*found;
}

bool TOrderQueue::StillNothingReady(const QString& order) {
    const TOrderMemo* unchanged = UnchangedMemo(order);
    if (!unchanged || !unchanged->NothingReady)
        return false;
    const TOrderMemo& memo = *unchanged;
    if (memo.JournalAt != (m_journal ? m_journal->Generation() + 1 : 0))
        return false;
    if (memo.WriterWaitEndsMs != 0 && m_clock() >= memo.WriterWaitEndsMs)
        return false; // a picture's wait for its writer is over

    for (const QString& format : memo.WaitedFormats)
        if (!m_turn.FormatWaitsThisChoice(format))
            return false;
    if (!memo.WaitedFormats.isEmpty())
        m_waitingForPrinter = true;
    return true;
}

TOrderQueue::TOrderLook TOrderQueue::LookAtOrder(int index, bool begun,
                                                 std::optional<TPictureInHand>& chosen) {
    const QString order = m_orders.at(index);
    if (m_marks.Held(order))
        return TOrderLook::Nothing; // held back by the operator
    // An order whose pictures all wait, as they did on the last look, is not looked into again.
    if (StillNothingReady(order))
        return TOrderLook::Nothing;
    m_memos[order].WriterWaitEndsMs = 0;
    if (!ListOrderFilesLocked(order))
        return TOrderLook::Nothing;
    if (m_pictures.isEmpty()) {
        // An order without pictures and without anything else: its folder goes once quiet, after a while
        // when the server did not take its pictures out itself.
        const qint64 quiet = m_emptiedHere.contains(order) ? TStabilityTracker::kQuietMs : kEmptyOrderQuietMs;
        if (m_stability.IsStable(m_toPrint, order, quiet) && m_toPrint.RemoveFolder(order)) {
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
    QSet<QString> waited;
    const int ready = FirstReadyPicture(order, waited);
    const bool settling = m_pictureSettling;
    m_pictureSettling = settlingBefore || settling;
    if (ready < 0) {
        if (settling)
            return TOrderLook::Incomplete;
        TOrderMemo& memo = m_memos[order];
        memo.NothingReady = true;
        memo.WaitedFormats = waited;
        memo.JournalAt = m_journal ? m_journal->Generation() + 1 : 0;
        return TOrderLook::Nothing;
    }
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
        // An express order comes before the order begun.
        const bool expressWaits = !m_marks.ExpressOrders().isEmpty() && !m_marks.Express(m_orderInHand);
        // A picture being written holds the order in hand for at most the time a writer may pause: one
        // that never ends (a writer that keeps the file open, or keeps changing it) lets the others go.
        if (const qsizetype begun = m_orders.indexOf(m_orderInHand);
            !m_orderInHand.isEmpty() && begun >= 0 && !expressWaits) {
            const TOrderLook look = LookAtOrder(int(begun), true, chosen);
            decided = look != TOrderLook::Nothing;
            if (look == TOrderLook::Incomplete) {
                const qint64 now = m_clock();
                if (m_inHandSettlingSinceMs < 0)
                    m_inHandSettlingSinceMs = now;
                decided = now - m_inHandSettlingSinceMs < m_host.Settings().StillWritingMs;
            } else {
                m_inHandSettlingSinceMs = -1;
            }
            if (look == TOrderLook::Gone)
                m_orderInHand.clear();
        }
        if (!decided)
            m_inHandSettlingSinceMs = -1;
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
    bool finished = false;
    {
        const std::lock_guard lock(m_queueMutex);
        ForgetTold(orderName, fileName);
        m_pictures.removeOne(fileName);
        if (const auto memo = m_memos.find(orderName); memo != m_memos.end()) {
            memo->Pictures.remove(fileName);
            memo->ViewValid = false;
        }
        m_emptiedHere.insert(orderName);
        if (copiesPrinted > 0) {
            QPair<int, int>& done = m_orderDone[orderName];
            ++done.first;
            done.second += copiesPrinted;
            m_progressShown = false; // the progress shows soon
        }
        if (m_pictures.isEmpty() && !m_orders.isEmpty()) {
            const qsizetype order = m_orders.indexOf(orderName);
            if (order >= 0)
                m_orders.removeAt(order);
            // Only an empty folder goes; others come back next pass. An order gone starts again from
            // nothing when an order of that name comes.
            const bool folderGone = m_toPrint.RemoveFolder(orderName);
            orderFound = order >= 0;
            finished = folderGone && m_orderDone.take(orderName).first > 0;
        }
    }
    PublishQueue();
    // Test mode shows pages without printing them: no order of it is finished.
    if (finished && !m_host.Settings().TestPrint)
        Q_EMIT orderFinished(orderName);
    return orderFound;
}

void TOrderQueue::OpenMarks(const QString& fileName) {
    const std::lock_guard lock(m_queueMutex);
    m_marks = TOrderMarks(fileName);
}

void TOrderQueue::ExpressOrder(const QString& order) {
    {
        const std::lock_guard lock(m_queueMutex);
        m_marks.SetExpress(order);
        m_orders = m_marks.Ordered(m_orders);
        m_progressShown = false;
    }
    PublishQueue();
}

void TOrderQueue::HoldOrder(const QString& order, bool held) {
    const std::lock_guard lock(m_queueMutex);
    m_marks.SetHeld(order, held);
    if (held && m_orderInHand == order)
        m_orderInHand.clear();
    m_progressShown = false;
}

void TOrderQueue::ForgetOrder(const QString& order) {
    {
        const std::lock_guard lock(m_queueMutex);
        m_orders.removeAll(order);
        m_memos.remove(order);
        if (m_orderInHand == order)
            m_orderInHand.clear();
        if (m_filesOrder == Path.ToPrint + order) {
            m_filesOrder.clear();
            m_pictures.clear();
        }
        m_progressShown = false;
    }
    PublishQueue();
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
