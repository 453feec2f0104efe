/*
 * Reads the operator's order marks from a UTF-8 file of "kind<TAB>order" lines into a set of held
 * orders and a list of express orders kept in the order they were marked. SetHeld and SetExpress
 * keep an order from being both held and express, and Keep drops marks of orders that are gone.
 * Each of the three rewrites the whole file through Save, and only when something changed. Ordered
 * uses the express list to move those orders to the front of a given list. A file refused for its
 * size makes every later Save throw.
 */
#include "core/engine/OrderMarks.h"

#include "core/files/FileSizeLimit.h"

#include <QFile>
#include <QSaveFile>
#include <stdexcept>
#include <utility>

namespace {
const QString kHeld = QStringLiteral("held");
const QString kExpress = QStringLiteral("express");
} // namespace

TOrderMarks::TOrderMarks(QString fileName) : m_fileName(std::move(fileName)) {
    if (m_fileName.isEmpty())
        return;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The size of the open file, before anything is read: a file above the limit is not read, and is
    // not written over either (the marks it holds would be lost without anyone knowing).
    if (const qint64 size = file.size(); size > kMaxStoreFileBytes) {
        m_refusedBytes = size;
        ReportTooLarge(m_fileName, size);
        return;
    }
    // At most the limit is read, even if the file grew after its size was taken. The empty piece
    // after a final newline has no tab and is skipped.
    const QList<QByteArray> lines = file.read(kMaxStoreFileBytes).split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // A line with no tab, or with nothing before its tab, is skipped.
        if (tab <= 0)
            continue;
        const QString kind = line.left(tab);
        const QString order = line.mid(tab + 1);
        if (order.isEmpty() || order.contains(QLatin1Char('/')))
            continue;
        if (kind == kHeld)
            m_held.insert(order);
        else if (kind == kExpress && !m_express.contains(order))
            m_express << order;
    }
}

void TOrderMarks::SetHeld(const QString& order, bool held) {
    // The early return needs both conditions, because a loaded file may mark one order both held
    // and express. Holding such an order still clears its express mark and saves.
    if (held == m_held.contains(order) && !(held && m_express.contains(order)))
        return;
    if (held) {
        m_held.insert(order);
        m_express.removeAll(order);
    } else {
        m_held.remove(order);
    }
    Save();
}

void TOrderMarks::SetExpress(const QString& order) {
    // Likewise, an express order that is also held still goes through, so that its held mark is
    // cleared.
    if (m_express.contains(order) && !m_held.contains(order))
        return;
    m_held.remove(order);
    if (!m_express.contains(order))
        m_express << order;
    Save();
}

void TOrderMarks::Keep(const QSet<QString>& present) {
    // Sizes before and after are compared, so the file is written only when some mark was dropped.
    const qsizetype before = m_held.size() + m_express.size();
    m_held.removeIf([&present](const QString& order) { return !present.contains(order); });
    m_express.removeIf([&present](const QString& order) { return !present.contains(order); });
    if (m_held.size() + m_express.size() != before)
        Save();
}

QStringList TOrderMarks::Ordered(const QStringList& orders) const {
    if (m_express.isEmpty())
        return orders;
    // Express orders that are not in the list are skipped. Orders [A, B, C] with express [C, X, A]
    // give [C, A, B].
    const QSet<QString> listed(orders.begin(), orders.end());
    QStringList ordered;
    for (const QString& order : m_express)
        if (listed.contains(order))
            ordered << order;
    const QSet<QString> first(ordered.begin(), ordered.end());
    for (const QString& order : orders)
        if (!first.contains(order))
            ordered << order;
    return ordered;
}

void TOrderMarks::Save() const {
    if (m_fileName.isEmpty())
        return;
    // A file refused at load throws before anything is written, so its contents stay on disk.
    if (m_refusedBytes >= 0)
        throw std::runtime_error(QStringLiteral("Файл слишком велик (%1), не перезаписан: %2")
                                     .arg(SizeText(m_refusedBytes), m_fileName)
                                     .toStdString());
    QByteArray text;
    // Express lines are written first and in their order, so a reload restores the priority. Held
    // lines follow in the set's own iteration order.
    for (const QString& order : m_express)
        text += (kExpress + QLatin1Char('\t') + order + QLatin1Char('\n')).toUtf8();
    for (const QString& order : m_held)
        text += (kHeld + QLatin1Char('\t') + order + QLatin1Char('\n')).toUtf8();
    // QSaveFile replaces the file only on commit, so a failed write leaves the previous file in
    // place.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Не удаётся записать файл «%1»: %2")
                                     .arg(m_fileName, file.errorString())
                                     .toStdString());
}
