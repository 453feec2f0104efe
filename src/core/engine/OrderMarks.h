#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The operator's marks on orders waiting in ToPrint: orders to print first (in the order they were
// marked) and orders held back. Kept in a file of their own (one "express" or "held" line per order,
// UTF-8), so that they hold across restarts; marks of orders that left ToPrint are dropped.
class TOrderMarks {
public:
    // Reads the file (none yet: no marks). An unreadable file leaves no marks; one above
    // kMaxStoreFileBytes is not read, is told (ReportTooLarge) and is never written over: a change of
    // the marks then throws.
    explicit TOrderMarks(QString fileName = {});

    bool Held(const QString& order) const { return m_held.contains(order); }
    bool Express(const QString& order) const { return m_express.contains(order); }
    const QStringList& ExpressOrders() const { return m_express; }

    // Each change is written at once; throws std::runtime_error when the file cannot be written.
    void SetHeld(const QString& order, bool held);
    // The order goes before every order not marked so (after those marked earlier), and is no longer
    // held.
    void SetExpress(const QString& order);
    // Drops the marks of orders not in `present`; writes only when something was dropped.
    void Keep(const QSet<QString>& present);
    bool Empty() const { return m_held.isEmpty() && m_express.isEmpty(); }

    // The orders in `orders` (the queue's order) with the express ones first.
    QStringList Ordered(const QStringList& orders) const;

private:
    void Save() const;

    QString m_fileName;
    QSet<QString> m_held;
    QStringList m_express;
    qint64 m_refusedBytes = -1; // the size of a file too large to be read
};
