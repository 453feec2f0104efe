#pragma once

#include "core/journal/JournalView.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QTimer;

// A page that shows the print journal through its own read connection: it reads the journal when it
// is shown, when the operator asks, when its filter changes and, while it is in sight, whenever the
// journal's files change (looked at every two seconds, and soon after the engine reports a change).
// A journal that cannot be read is said on the page's information line; the next look tries again.
class TJournalPage : public QWidget {
    Q_OBJECT
public:
    explicit TJournalPage(QWidget* parent = nullptr);

    void SetJournalFile(const QString& fileName);
    // Reads the journal anew and shows it.
    void Refresh();
    // Reads it again soon if the page is in sight and the journal changed.
    void JournalMayHaveChanged();

    static constexpr int kLookMs = 2000;
    static constexpr int kSettleMs = 200;

protected:
    // Reads what the page shows through the reader and shows it; may throw.
    virtual void Reload(TJournalReader& reader) = 0;
    // The line that tells how the last read went.
    virtual QLabel* InfoLabel() const = 0;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A date field of the page's period, today at first, with a calendar.
    static QDateEdit* DateField(const char* name);

private:
    void RefreshIfChanged();

    TJournalReader m_reader;
    QTimer* m_look = nullptr;
    QTimer* m_settle = nullptr;
};
