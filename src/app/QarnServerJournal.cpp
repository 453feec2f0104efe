// The history and statistics pages: each reads the print journal the engine (or a server without a
// window, earlier, in the same folder) writes, through a connection of its own.
#include "app/HistoryPage.h"
#include "app/QarnServer.h"
#include "app/StatisticsPage.h"
#include "common/Path.h"
#include "spool/PrintJournal.h"

void TQarnServer::ConnectJournalPages() {
    const QString file = TPrintJournal::FileIn(Path.Data);
    for (TJournalPage* page : std::initializer_list<TJournalPage*>{tsHistory, tsStatistics}) {
        page->SetJournalFile(file);
        // A picture done with or a list that changed may have added or settled rows.
        connect(Spooler.get(), &TSpooler::picturesChanged, page, &TJournalPage::JournalMayHaveChanged);
        connect(Spooler.get(), &TSpooler::ordersChanged, page, &TJournalPage::JournalMayHaveChanged);
    }
}
