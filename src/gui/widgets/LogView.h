#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QTimer>
#include <deque>

// The lines of the log as one list, cheap with thousands of lines: the view lays out only the lines it
// shows (uniform line heights), and lines reach it in batches a few times a second, the oldest dropped
// in blocks. The list itself is exact at once: Count, Line and CurrentRow answer what the view shows after
// its next batch.
class TLogView : public QListView {
    Q_OBJECT

public:
    // How long a line waits at most before the view shows it.
    static constexpr int kBatchMs = 200;

    explicit TLogView(QWidget* parent = nullptr);

    // Adds a line, dropping the oldest beyond the limit; with `follow` the newest line becomes the
    // current one and is scrolled to.
    void Append(const QString& line, int limit, bool follow);
    void Clear();
    int Count() const { return int(m_model.Lines().size()); }
    QString Line(int row) const { return m_model.Lines().at(size_t(row)); }
    // The current line (-1: none), as the list stands.
    int CurrentRow() const { return m_current; }
    void SetCurrentRow(int row);
    // Shows what is waiting now (the batch timer does it otherwise).
    void ShowPending();

private:
    // The view's side of the lines: what the view was told of, brought up to the list in batches.
    class TModel : public QAbstractListModel {
    public:
        int rowCount(const QModelIndex& parent = QModelIndex()) const override;
        QVariant data(const QModelIndex& index, int role) const override;

        const std::deque<QString>& Lines() const { return m_lines; }
        // Lines dropped from the front since the view last heard of the list.
        size_t PendingDrops() const { return m_dropped; }
        // Returns how many lines left the front of the list.
        int Append(const QString& line, int limit);
        void Clear();
        // Tells the view what changed since the last time: the lines dropped in one block, the new ones
        // in another.
        void Publish();

    private:
        std::deque<QString> m_lines; // the list
        std::deque<QString> m_shown; // the list as the view knows it
        size_t m_dropped = 0;        // lines dropped from the list's front since the last Publish
    };

    void ShowCurrent();

    TModel m_model;
    QTimer m_batch;
    int m_current = -1;
    bool m_scrollPending = false;
    bool m_showing = false; // the view's current line is being set from the list's
};
