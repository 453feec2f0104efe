// The history and statistics pages: each reads the print journal the engine (or a server without a
// window, earlier, in the same folder) writes, through a connection of its own.
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"
#include "gui/main/HistoryPage.h"
#include "gui/main/MainWindow.h"
#include "gui/main/StatisticsPage.h"
#include "gui/widgets/MessageBox.h"

void TMainWindow::ConnectJournalPages() {
    const QString file = TPrintJournal::FileIn(Path.Data);
    for (TJournalPage* page : std::initializer_list<TJournalPage*>{tsHistory, tsStatistics}) {
        page->SetJournalFile(file);
        // A picture done with or a list that changed may have added or settled rows.
        connect(Engine.get(), &TPrintEngine::picturesChanged, page, &TJournalPage::JournalMayHaveChanged);
        connect(Engine.get(), &TPrintEngine::ordersChanged, page, &TJournalPage::JournalMayHaveChanged);
    }
    // Printed again: the new orders come into the queue as any other; the operator is told their names.
    const auto told = [this](const QList<TReprint>& placed) {
        QStringList orders;
        for (const TReprint& reprint : placed)
            orders << reprint.Order;
        ShowMessageBox(this, TBoxKind::Information,
                       QStringLiteral("Поставлено в очередь для повторной печати: ") +
                           orders.join(QStringLiteral(", ")));
    };
    connect(tsHistory, &THistoryPage::reprintRows, this, [this, told](const QList<qint64>& rows, int copies) {
        Guarded([&] { told(Engine->Reprint(rows, copies)); });
    });
    connect(tsHistory, &THistoryPage::reprintOrder, this, [this, told](const QString& order, int copies) {
        Guarded([&] { told({Engine->ReprintOrder(order, copies)}); });
    });
}
