#pragma once

#include <QString>
#include <optional>

class QWidget;

// The web console page's two dialogs, with a seam for widget tests (as the message boxes have one).

// Asks a new password twice (hidden); OK only once both match and it is long enough. Nothing when the
// operator cancels.
std::optional<QString> AskNewPassword(QWidget* parent);
// Shows a new API token once, selectable, with a button that copies it.
void ShowNewToken(QWidget* parent, const QString& token);

namespace WebConsoleDialogsSeam {
// The next AskNewPassword answers this instead of asking (nothing: cancelled).
void QueuePassword(const std::optional<QString>& password);
// While set, ShowNewToken shows nothing and keeps the token (LastToken).
void SetUnattended(bool unattended);
QString LastToken();
void Reset();
} // namespace WebConsoleDialogsSeam
