// The server's state as the window tells it: one word in the status bar, first in the title, as the
// tray's icon (a colour and a shape per state) and tooltip, and, after an error stop, a banner on the
// queue page that says what happened and what to do.
#include "gui/main/MainWindow.h"
#include "gui/widgets/MessageBox.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace {
// Gives each state a colour: green for running, amber for both waiting states, grey for stopped,
// red for an error stop. The status label and the tray icon share these colours.
QColor StateColour(TServerState state) {
    switch (state) {
    case TServerState::Running:
        return {46, 160, 67};
    case TServerState::WaitingForPrinter:
    case TServerState::WaitingForFolder:
        return {230, 160, 20};
    case TServerState::Stopped:
        return {120, 120, 120};
    case TServerState::StoppedByError:
        return {210, 45, 45};
    }
    // Reached only for a value that none of the cases name.
    return Qt::gray;
}
} // namespace

// Draws on a transparent 64×64 pixmap: a filled circle in the state's colour, inset 2 px from each
// edge, with a white glyph on top.
QIcon ServerStateIcon(TServerState state) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(StateColour(state));
    p.drawEllipse(2, 2, 60, 60);
    p.setBrush(Qt::white);
    switch (state) {
    case TServerState::Running: { // a triangle: going
        QPainterPath play;
        play.moveTo(24, 16);
        play.lineTo(50, 32);
        play.lineTo(24, 48);
        play.closeSubpath();
        p.drawPath(play);
        break;
    }
    case TServerState::WaitingForPrinter: // an hourglass: waiting
    case TServerState::WaitingForFolder:
        // Two triangles meeting at (32, 32), the circle's centre, form the hourglass.
        p.drawPolygon(QPolygon({QPoint(20, 14), QPoint(44, 14), QPoint(32, 32)}));
        p.drawPolygon(QPolygon({QPoint(20, 50), QPoint(44, 50), QPoint(32, 32)}));
        break;
    case TServerState::Stopped: // a square: stopped
        p.drawRect(20, 20, 24, 24);
        break;
    case TServerState::StoppedByError: // an exclamation mark: look here
        // A bar from y 12 to 40 and a dot from y 44 to 54 leave a 4 px gap between them.
        p.drawRoundedRect(28, 12, 8, 28, 3, 3);
        p.drawEllipse(27, 44, 10, 10);
        break;
    }
    return QIcon(pixmap);
}

// Pushes one state to every place that shows it: the status label's text and colour, the title
// prefix, the tray icon, the tray menu's two items, and the error banner.
void TMainWindow::ShowServerState(TServerState state) {
    const QString word = ServerStateWord(state);
    lbStatus->setText(word);
    lbStatus->setStyleSheet(QStringLiteral("color: %1;").arg(StateColour(state).name()));
    SetCapt(word + QStringLiteral(" - ") + MainCaption);
    // The tray icon and its menu items may be absent. Each is checked before use.
    if (TI)
        TI->setIcon(ServerStateIcon(state));
    if (TrayState && TrayStartStop) {
        TrayState->setText(word);
        // Both waiting states count as running, so the tray offers "Стоп" while the server waits
        // for a printer or a folder.
        const bool running = state == TServerState::Running || state == TServerState::WaitingForPrinter ||
                             state == TServerState::WaitingForFolder;
        TrayStartStop->setText(running ? QStringLiteral("Стоп") : QStringLiteral("Старт"));
    }
    // Any state other than an error stop passes an empty TErrorStop, whose empty Lines hide the
    // banner.
    ShowErrorBanner(state == TServerState::StoppedByError ? Engine->ErrorStop() : TErrorStop{});
}

void TMainWindow::ShowErrorBanner(const TErrorStop& stop) {
    // Set before the early return, so hiding the banner also clears the order the "to errors"
    // button acts on.
    m_bannerOrder = stop.Order;
    if (stop.Lines.isEmpty()) {
        pnErrorBanner->hide();
        return;
    }
    QString text = QStringLiteral("Печать остановлена из-за ошибки");
    if (!stop.Order.isEmpty())
        text += QStringLiteral(": ") + stop.Order + QLatin1Char('/') + stop.File;
    text += QLatin1Char('\n') + stop.Lines.join(QLatin1Char('\n'));
    // The advice is chosen in this order: a journal fault first, then a stop that names no order,
    // then a stop on an order.
    text += QLatin1Char('\n') +
            (stop.JournalFault
                 ? QStringLiteral("Что делать: устраните причину и нажмите «СТАРТ» или начните новый журнал "
                                  "кнопкой «Новый журнал…» (прежний файл сохранится).")
             : stop.Order.isEmpty()
                 ? QStringLiteral("Что делать: устраните причину и нажмите «СТАРТ».")
                 : QStringLiteral("Что делать: устраните причину и нажмите «СТАРТ» или уберите заказ в "
                                  "ошибки, чтобы печать продолжилась без него."));
    lbErrorBanner->setText(text);
    // The "to errors" button shows only when an order is named and the stop is not a journal
    // fault. The new-journal button shows only for a journal fault.
    btBannerToErrors->setVisible(!stop.Order.isEmpty() && !stop.JournalFault);
    btBannerNewJournal->setVisible(stop.JournalFault);
    pnErrorBanner->show();
}

void TMainWindow::StartNewJournal() {
    Guarded([this] {
        if (ShowMessageBox(
                this, TBoxKind::Question,
                QStringLiteral("Начать новый журнал печати?\nПрежний файл журнала сохранится рядом "
                               "как History.db.broken-…, история печати в окне начнётся заново. "
                               "Снимки из Data/Sent, которых нет в новом журнале, будут перенесены "
                               "в папку ошибок.")) != QMessageBox::Yes)
            return;
        // Returns the name the previous journal file was kept under. An empty name selects the
        // shorter message.
        const QString kept = Engine->StartNewJournal();
        ShowMessageBox(this, TBoxKind::Information,
                       kept.isEmpty() ? QStringLiteral("Начат новый журнал печати. Нажмите «СТАРТ», чтобы "
                                                       "продолжить печать.")
                                      : QStringLiteral("Начат новый журнал печати, прежний сохранён как %1. "
                                                       "Нажмите «СТАРТ», чтобы продолжить печать.")
                                            .arg(kept));
    });
}
