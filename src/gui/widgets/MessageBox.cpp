/*
 * Routes every box through one function that records it, passes error text to the optional log,
 * and then answers from the queued answers, from the unattended safe answer, or from a real modal
 * Qt dialog, in that order. AskNumber follows the same order with its own queue of numbers. All
 * state is file-level globals, shared by every caller on the thread.
 */
#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QQueue>

namespace {
// Queued answers for ShowMessageBox, first in first out; AskNumber never reads them.
QQueue<QMessageBox::StandardButton> g_answers;
QQueue<int> g_numbers;
QList<MessageBoxSeam::TShownBox> g_shown;
bool g_unattended = false;
std::function<void(const QString&)> g_errorLog;

// Answers an unattended box with its least committing button: Cancel for errors, No for questions,
// OK otherwise.
QMessageBox::StandardButton SafeAnswer(TBoxKind kind) {
    switch (kind) {
    case TBoxKind::Error:
        return QMessageBox::Cancel;
    case TBoxKind::Question:
        return QMessageBox::No;
    case TBoxKind::Information:
        break;
    }
    return QMessageBox::Ok;
}
} // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, TBoxKind kind, const QString& text) {
    g_shown.append({kind, text});
    if (kind == TBoxKind::Error && g_errorLog) {
        QString line = text;
        // CR LF is replaced first so it becomes one blank: "a\r\nb" gives "a b", not "a  b".
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
            .replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        g_errorLog(line);
    }
    if (!g_answers.isEmpty())
        return g_answers.dequeue();
    if (g_unattended)
        return SafeAnswer(kind);

    const QString title = QApplication::applicationName();
    switch (kind) {
    case TBoxKind::Error:
        return QMessageBox::critical(parent, title, text, QMessageBox::Cancel);
    case TBoxKind::Question:
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
    case TBoxKind::Information:
        break;
    }
    return QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

std::optional<int> AskNumber(QWidget* parent, const QString& text, int value, int min, int max) {
    // AskNumber is recorded as a Question box; unattended it gives nothing, as a cancel would.
    g_shown.append({TBoxKind::Question, text});
    if (!g_numbers.isEmpty())
        return g_numbers.dequeue();
    if (g_unattended)
        return std::nullopt;
    bool ok = false;
    // Step 1 between min and max; ok stays false when the dialog is cancelled.
    const int number =
        QInputDialog::getInt(parent, QApplication::applicationName(), text, value, min, max, 1, &ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

void ShowException(QWidget* parent, const std::exception& error) {
    ShowMessageBox(parent, TBoxKind::Error, QString::fromUtf8(error.what()));
}

void SetErrorBoxLog(std::function<void(const QString&)> log) {
    g_errorLog = std::move(log);
}

namespace MessageBoxSeam {
void QueueAnswer(QMessageBox::StandardButton answer) {
    g_answers.enqueue(answer);
}
void QueueNumber(int number) {
    g_numbers.enqueue(number);
}
void SetUnattended(bool unattended) {
    g_unattended = unattended;
}
const QList<TShownBox>& Shown() {
    return g_shown;
}
// The unattended flag and the error log hook are left as they are.
void Reset() {
    g_answers.clear();
    g_numbers.clear();
    g_shown.clear();
}
} // namespace MessageBoxSeam
