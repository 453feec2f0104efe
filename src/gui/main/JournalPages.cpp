// The history and statistics pages: each reads the print journal the engine (or a server without a
// window, earlier, in the same folder) writes, through a connection of its own.
#include "core/journal/PrintJournal.h"
#include "core/system/Path.h"
#include "gui/main/HistoryPage.h"
#include "gui/main/MainWindow.h"
#include "gui/main/StatisticsPage.h"

void TMainWindow::ConnectJournalPages() {
    const QString file = TPrintJournal::FileIn(Path.Data);
    for (TJournalPage* page : std::initializer_list<TJournalPage*>{tsHistory, tsStatistics}) {
        page->SetJournalFile(file);
        // A picture done with or a list that changed may have added or settled rows.
        connect(Engine.get(), &TPrintEngine::picturesChanged, page, &TJournalPage::JournalMayHaveChanged);
        connect(Engine.get(), &TPrintEngine::ordersChanged, page, &TJournalPage::JournalMayHaveChanged);
    }
}
