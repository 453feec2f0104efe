#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class QWidget;

// Every modal message box of the program goes through here, so that widget tests can answer them.
// Errors have a single Cancel button, questions Yes and No, information OK.
enum class TBoxKind { Error, Question, Information };

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, TBoxKind kind, const QString& text);

// Asks for a whole number between min and max, `value` at first; nothing when the operator cancels.
// Shown as a question box (the seam's answers: a queued number, or Cancel when unattended).
std::optional<int> AskNumber(QWidget* parent, const QString& text, int value, int min, int max);

// The application's error handler: shows the error's text in an error box.
void ShowException(QWidget* parent, const std::exception& error);

// Where the text of every error box also goes, before the box is shown (the window's log); nothing
// when not set. Line breaks in the text become blanks: the log has one line per event.
void SetErrorBoxLog(std::function<void(const QString&)> log);

namespace MessageBoxSeam {
struct TShownBox {
    TBoxKind kind;
    QString text;
};

// The next box answers with this button instead of waiting for a person (first queued, first used).
void QueueAnswer(QMessageBox::StandardButton answer);
// The next AskNumber answers with this number.
void QueueNumber(int number);
// Unattended: a box without a queued answer does not wait; it takes its safe answer (Cancel, No, OK).
void SetUnattended(bool unattended);
// Every box shown since the last Reset, oldest first.
const QList<TShownBox>& Shown();
void Reset();
} // namespace MessageBoxSeam
