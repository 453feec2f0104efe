/*
 * Builds the web console page's two modal dialogs and keeps a test seam beside them. Queued
 * answers stand in for the password dialog one by one, in order. An unattended flag suppresses the
 * token dialog, while the last token passed in is remembered either way. Reset returns all three
 * pieces of shared state to their starting values.
 */
#include "gui/web/WebConsoleDialogs.h"

#include "web/PasswordHash.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QList<std::optional<QString>> g_passwords;
bool g_unattended = false;
QString g_lastToken;
} // namespace

std::optional<QString> AskNewPassword(QWidget* parent) {
    // Queued answers are used first in, first out, and a queued nullopt reads as a cancel; the
    // dialog is built only once the queue is empty.
    if (!g_passwords.isEmpty())
        return g_passwords.takeFirst();
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgWebPassword"));
    dialog.setWindowTitle(QStringLiteral("Пароль веб-консоли"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    for (QLineEdit* edit : {first, second})
        edit->setEchoMode(QLineEdit::Password);
    first->setObjectName(QStringLiteral("edWebPassword"));
    second->setObjectName(QStringLiteral("edWebPasswordAgain"));
    form->addRow(QStringLiteral("Новый пароль:"), first);
    form->addRow(QStringLiteral("Ещё раз:"), second);
    layout->addLayout(form);
    auto* hint = new QLabel;
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The length is tested before the match, so a short pair that also differs shows only the
    // length hint; OK is enabled only when both tests pass.
    const auto check = [=] {
        const bool longEnough = first->text().size() >= PasswordHash::kMinPasswordLength;
        const bool same = first->text() == second->text();
        hint->setText(!longEnough
                          ? QStringLiteral("Не меньше %1 символов.").arg(PasswordHash::kMinPasswordLength)
                      : !same ? QStringLiteral("Пароли не совпадают.")
                              : QString());
        buttons->button(QDialogButtonBox::Ok)->setEnabled(longEnough && same);
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(second, &QLineEdit::textChanged, &dialog, check);
    // Run once before exec, so the hint and OK's state fit the empty fields before any typing.
    check();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Only the first field is returned; OK could be pressed only while the second equalled it.
    return first->text();
}

void ShowNewToken(QWidget* parent, const QString& token) {
    // The token is kept before the unattended check, so tests can read it even when no dialog
    // appears.
    g_lastToken = token;
    if (g_unattended)
        return;
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("dlgWebToken"));
    dialog.setWindowTitle(QStringLiteral("Новый токен"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* text =
        new QLabel(QStringLiteral("Скопируйте токен сейчас: он показывается только один раз. Запросы к API "
                                  "передают его в заголовке Authorization: Bearer <токен>."));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(token);
    field->setReadOnly(true);
    // Widened to the token's pixel width plus a margin, so the whole token fits without scrolling.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(token) + 24);
    auto* copy = new QPushButton(QStringLiteral("Копировать"));
    QObject::connect(copy, &QPushButton::clicked, &dialog,
                     [token] { QApplication::clipboard()->setText(token); });
    row->addWidget(field, 1);
    row->addWidget(copy);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // Selected at the start, so the operator can copy it with the keyboard at once.
    field->selectAll();
    dialog.exec();
}

namespace WebConsoleDialogsSeam {
void QueuePassword(const std::optional<QString>& password) {
    g_passwords << password;
}

void SetUnattended(bool unattended) {
    g_unattended = unattended;
}

QString LastToken() {
    return g_lastToken;
}

void Reset() {
    g_passwords.clear();
    g_unattended = false;
    g_lastToken.clear();
}
} // namespace WebConsoleDialogsSeam
