#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QQueue>

namespace {
QQueue<QMessageBox::StandardButton> g_answers;
QList<MessageBoxSeam::TShownBox> g_shown;
bool g_unattended = false;
std::function<void(const QString&)> g_errorLog;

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
void SetUnattended(bool unattended) {
    g_unattended = unattended;
}
const QList<TShownBox>& Shown() {
    return g_shown;
}
void Reset() {
    g_answers.clear();
    g_shown.clear();
}
} // namespace MessageBoxSeam
