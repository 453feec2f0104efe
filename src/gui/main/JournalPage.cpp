/*
 * Keeps a journal page current: a two-second repeating look and a short single-shot settle both
 * call RefreshIfChanged, which rereads only when the page is visible and the reader reports a
 * change. Refresh hands the reader to the subclass's Reload and puts any thrown error on its
 * information line. Showing always rereads and starts the look; hiding stops both timers.
 */
#include "gui/main/JournalPage.h"

#include "gui/widgets/Named.h"

#include <QDateEdit>
#include <QLabel>
#include <QTimer>

TJournalPage::TJournalPage(QWidget* parent) : QWidget(parent) {
    m_look = new QTimer(this);
    m_look->setInterval(kLookMs);
    connect(m_look, &QTimer::timeout, this, &TJournalPage::RefreshIfChanged);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_settle, &QTimer::timeout, this, &TJournalPage::RefreshIfChanged);
}

void TJournalPage::SetJournalFile(const QString& fileName) {
    m_reader.SetFileName(fileName);
}

void TJournalPage::Refresh() {
    try {
        Reload(m_reader);
    } catch (const std::exception& error) {
        InfoLabel()->setText(QStringLiteral("Журнал печати недоступен: ") + QString::fromUtf8(error.what()));
    }
}

void TJournalPage::JournalMayHaveChanged() {
    // Each report restarts the single-shot timer, so a burst of reports within 200 ms leads to one
    // read.
    if (isVisible())
        m_settle->start();
}

void TJournalPage::RefreshIfChanged() {
    if (isVisible() && m_reader.Changed())
        Refresh();
}

void TJournalPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Rereads on every show, whether or not the reader reports a change.
    Refresh();
    m_look->start();
}

void TJournalPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_look->stop();
    m_settle->stop();
}

QDateEdit* TJournalPage::DateField(const char* name) {
    auto* field = Named(new QDateEdit(QDate::currentDate()), name);
    field->setCalendarPopup(true);
    field->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return field;
}
