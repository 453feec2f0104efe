#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TPrintJournal;
struct TJournalEntry;

// A printed order, or some of its pictures, printed again: the pictures kept in the archive go back
// into ToPrint as a new order "<order>_повтор<N>" and print like any other. The journal links the
// rows of each picture to the row it was printed again from.
struct TReprint {
    QString FromOrder;
    QString Order;       // the new order
    int Pictures = 0;    // pictures placed in it
    QStringList Missing; // pictures the archive holds no more
};

// Places the kept pictures of the rows, all of one order (one per picture name: its newest row), as a
// new order in ToPrint, its name the first "<order>_повтор<N>" that neither ToPrint nor the journal
// knows. With copies above 0 every picture asks that many; with 0, as many as its settings file said.
// The order is put together beside ToPrint (in Data/Reprint/) and moved in whole. Throws
// std::runtime_error with the operator's reason when no picture could be placed.
TReprint PlaceReprint(TPrintJournal& journal, const QList<TJournalEntry>& rows, int copies);
