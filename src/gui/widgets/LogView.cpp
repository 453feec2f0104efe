#include "gui/widgets/LogView.h"

#include <QItemSelectionModel>
#include <algorithm>

int TLogView::TModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant TLogView::TModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    return m_shown[size_t(index.row())];
}

int TLogView::TModel::Append(const QString& line, int limit) {
    m_lines.push_back(line);
    int dropped = 0;
    while (m_lines.size() > size_t(std::max(limit, 1))) {
        m_lines.pop_front();
        ++dropped;
    }
    m_dropped += size_t(dropped);
    return dropped;
}

void TLogView::TModel::Clear() {
    beginResetModel();
    m_lines.clear();
    m_shown.clear();
    m_dropped = 0;
    endResetModel();
}

void TLogView::TModel::Publish() {
    // What left the list went from the front: first the lines the view shows, then lines it never saw.
    // What the view keeps is then the front of the list.
    const size_t fromShown = std::min(m_dropped, m_shown.size());
    m_dropped = 0;
    if (fromShown > 0) {
        beginRemoveRows(QModelIndex(), 0, int(fromShown) - 1);
        m_shown.erase(m_shown.begin(), m_shown.begin() + qsizetype(fromShown));
        endRemoveRows();
    }
    if (m_lines.size() > m_shown.size()) {
        beginInsertRows(QModelIndex(), int(m_shown.size()), int(m_lines.size()) - 1);
        m_shown.insert(m_shown.end(), m_lines.begin() + qsizetype(m_shown.size()), m_lines.end());
        endInsertRows();
    }
}

TLogView::TLogView(QWidget* parent) : QListView(parent) {
    setModel(&m_model);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchMs);
    connect(&m_batch, &QTimer::timeout, this, &TLogView::ShowPending);
    // The operator's choice of a line is the current line (the view's row counts the lines the list has
    // dropped since the view last heard of it).
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (m_showing)
            return;
        const int row = index.isValid() ? index.row() - int(m_model.PendingDrops()) : -1;
        m_current = row >= 0 ? row : -1;
    });
}

void TLogView::Append(const QString& line, int limit, bool follow) {
    const int dropped = m_model.Append(line, limit);
    if (follow) {
        m_current = Count() - 1;
        m_scrollPending = true;
    } else if (m_current >= 0) {
        // The current line moves up with the lines dropped before it; gone, nothing is current.
        m_current = m_current >= dropped ? m_current - dropped : -1;
    }
    if (!m_batch.isActive())
        m_batch.start();
}

void TLogView::Clear() {
    m_batch.stop();
    m_model.Clear();
    m_current = -1;
    m_scrollPending = false;
}

void TLogView::SetCurrentRow(int row) {
    m_current = row >= 0 && row < Count() ? row : -1;
    ShowPending();
}

void TLogView::ShowPending() {
    m_batch.stop();
    m_model.Publish();
    ShowCurrent();
}

void TLogView::ShowCurrent() {
    const QModelIndex index = m_current >= 0 ? m_model.index(m_current) : QModelIndex();
    m_showing = true;
    if (index.isValid())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    m_showing = false;
    if (m_scrollPending && index.isValid())
        scrollTo(index);
    m_scrollPending = false;
}
