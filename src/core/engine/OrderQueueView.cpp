// The queue as the operator sees it: each order with its progress in this run and each picture with
// the reason it waits.
#include "core/engine/EngineHost.h"
#include "core/engine/OrderQueue.h"
#include "core/engine/PrinterTurn.h"
#include "core/formats/FormatStore.h"
#include "core/system/Path.h"

#include <QFileInfo>

namespace {
// How often the view is made at most, and while pictures are printed (their progress shows).
constexpr int kViewIntervalMs = 1000;
constexpr int kProgressIntervalMs = 250;
} // namespace

void TOrderQueue::MarkOrderFailed(const QString& order, const QString& reason) {
    const std::lock_guard lock(m_queueMutex);
    m_failedOrders.insert(order, reason);
    m_progressShown = false; // shown on the next pass
}

void TOrderQueue::ClearFailedOrders() {
    const std::lock_guard lock(m_queueMutex);
    if (!m_failedOrders.isEmpty())
        m_progressShown = false;
    m_failedOrders.clear();
}

void TOrderQueue::PublishQueueView(bool progressNow) {
    const bool progressDue = !m_progressShown && progressNow;
    if (m_viewClock.isValid() && !progressDue &&
        !m_viewClock.hasExpired(m_progressShown ? kViewIntervalMs : kProgressIntervalMs))
        return;
    m_viewClock.start();
    m_progressShown = true;
    QList<TOrderView> view;
    {
        const std::lock_guard lock(m_queueMutex);
        QHash<QString, QString> formatWaits; // format -> why its pictures wait ("" when they need not)
        const auto formatReason = [&](const QString& format) {
            const auto known = formatWaits.constFind(format);
            if (known != formatWaits.constEnd())
                return *known;
            QString reason;
            if (!QFileInfo::exists(FormatIniFile(Path.Formats, format)))
                reason = QueueWaiting::NoFormat();
            else if (m_turn.FormatWaits(format))
                reason = QueueWaiting::NoPrinter();
            formatWaits.insert(format, reason);
            return reason;
        };
        for (const QString& order : std::as_const(m_orders)) {
            if (m_host.Terminating())
                return;
            TOrderView orderView;
            orderView.Name = order;
            orderView.Error = m_failedOrders.value(order);
            orderView.Held = m_marks.Held(order);
            orderView.Express = m_marks.Express(order);
            orderView.InHand = order == m_orderInHand && orderView.Error.isEmpty();
            // An order that stands as the last look found it is shown from what that look learnt (the
            // order listed last too: its pictures are not looked at again every second while they all
            // wait); any other is looked at.
            TOrderMemo* remembered = !m_unprintable.isEmpty() ? nullptr : UnchangedMemo(order, true);
            // Shown as last time when nothing of it changed, its formats' reasons to wait included.
            const auto reasonsHold = [&](const QHash<QString, QString>& reasons) {
                for (auto it = reasons.constBegin(); it != reasons.constEnd(); ++it)
                    if (formatReason(it.key()) != it.value())
                        return false;
                return true;
            };
            qsizetype waiting = 0; // the order's pictures still in ToPrint
            if (remembered && remembered->ViewValid && reasonsHold(remembered->ViewReasons)) {
                orderView.Pictures = remembered->ViewPictures;
                orderView.CopiesTotal = remembered->ViewCopies;
                waiting = orderView.Pictures.size();
            } else {
                waiting = ShowPictures(order, remembered, orderView, formatReason);
            }
            const QPair<int, int> done = m_orderDone.value(order);
            orderView.PicturesDone = done.first;
            orderView.PicturesTotal = done.first + int(waiting);
            orderView.CopiesDone = done.second;
            orderView.CopiesTotal += done.second;
            view << orderView;
        }
        // Orders gone from ToPrint start again from nothing when an order of that name comes.
        for (auto it = m_orderDone.begin(); it != m_orderDone.end();) {
            if (m_orders.contains(it.key()))
                ++it;
            else
                it = m_orderDone.erase(it);
        }
    }
    if (view != m_publishedView) {
        m_publishedView = view;
        Q_EMIT queueViewChanged(view);
    }
}

qsizetype TOrderQueue::ShowPictures(const QString& order, TOrderMemo* remembered, TOrderView& orderView,
                                    const std::function<QString(const QString&)>& formatReason) {
    const QString orderDir = Path.ToPrint + order;
    QHash<QString, QString> reasonsUsed;
    TOrderFiles files;
    if (remembered) {
        files = remembered->Files;
    } else if (orderDir == m_filesOrder) {
        files = m_orderFiles;
    } else {
        try {
            files = ListedFiles(order);
        } catch (const TFolderError&) {
            // Not readable now: shown without pictures (the queue logs why).
        }
    }
    const QStringList pictures = orderDir == m_filesOrder ? m_pictures : files.Pictures();
    for (const QString& name : pictures) {
        TPictureView picture;
        picture.Name = name;
        const TPictureMemo* known = nullptr;
        if (remembered) {
            const auto found = remembered->Pictures.constFind(name);
            if (found != remembered->Pictures.constEnd() && found->Stable && found->SettingsRead)
                known = &*found;
        }
        if (remembered && !known) {
            // Not learnt yet: looked at through the folder after all.
            try {
                files = ListedFiles(order);
            } catch (const TFolderError&) {
                break;
            }
            remembered = nullptr;
        }
        TPictureMemo* memo = known ? nullptr : &LookAtPicture(files, order, name);
        const TPictureSettings settings = known ? known->PictureSettings : SettingsOf(files, *memo, name);
        const bool stable = known || PictureStable(files, *memo, name);
        const bool cutShort = known ? known->Incomplete : memo->Incomplete; // waits for its writer
        picture.Copies = settings.Copies;
        if (!stable || cutShort)
            picture.Waiting = QueueWaiting::StillWritten();
        else if (!settings.found)
            picture.Waiting = QueueWaiting::NoSettings();
        else if (!settings.ReadError.isEmpty())
            picture.Waiting = QueueWaiting::SettingsUnreadable();
        else if (PassedOverForGood(files.Folder(), order, name))
            picture.Waiting = QueueWaiting::Unprintable();
        else if (settings.Format.isEmpty())
            picture.Waiting = QueueWaiting::NoFormat();
        else if (!settings.Printable())
            picture.Waiting = QueueWaiting::NoCopies();
        else
            reasonsUsed.insert(settings.Format, picture.Waiting = formatReason(settings.Format));
        orderView.CopiesTotal += std::max(0, settings.Copies);
        orderView.Pictures << picture;
    }
    if (remembered) {
        remembered->ViewPictures = orderView.Pictures;
        remembered->ViewCopies = orderView.CopiesTotal;
        remembered->ViewReasons = reasonsUsed;
        remembered->ViewValid = true;
    }
    return pictures.size();
}
