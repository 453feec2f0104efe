/*
 * Sets the web console's password from the command line. On a terminal, the password is asked for
 * twice with echo off, and the two answers must match. From a pipe, the first line is taken as the
 * password. The password is checked for length, hashed with PasswordHash::Make, and only the hash
 * is saved to the settings file. The return value is an exit status: 0 when the hash is saved, 1
 * otherwise.
 */
#include "web/PasswordCommand.h"

#include "core/files/IniFile.h"
#include "core/system/AppSettings.h"
#include "web/PasswordHash.h"

#include <QByteArray>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {
void Say(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Prompts and messages go to stderr and are flushed at once, so a prompt is visible before the
    // read blocks.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// One line of the input without its line break; nothing at its end.
std::optional<QString> ReadLine(std::FILE* input) {
    QByteArray line;
    // A line longer than 4096 bytes is rejected as a whole. End of input after some bytes still
    // yields them as a line, while an empty line ended by '\n' yields an empty string, not
    // nullopt.
    for (int c = std::fgetc(input); c != EOF; c = std::fgetc(input)) {
        if (c == '\n')
            return QString::fromUtf8(line);
        line += char(c);
        if (line.size() > 4096)
            return std::nullopt;
    }
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line);
}

// Echo off on the terminal while it lives.
class TNoEcho {
public:
    explicit TNoEcho(int fd) : m_fd(fd) {
        // When tcgetattr fails (input is not a terminal), nothing is changed and the destructor
        // restores nothing.
        if (::tcgetattr(fd, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards any input typed but not yet read.
        m_active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~TNoEcho() {
        if (m_active)
            ::tcsetattr(m_fd, TCSAFLUSH, &m_saved);
    }
    TNoEcho(const TNoEcho&) = delete;
    TNoEcho& operator=(const TNoEcho&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

std::optional<QString> Ask(std::FILE* input, const QString& prompt) {
    Say(prompt);
    const TNoEcho quiet(::fileno(input));
    std::optional<QString> answer = ReadLine(input);
    // With echo off, the user's Enter is not shown, so a line break is printed to move past the
    // prompt.
    Say(QStringLiteral("\n"));
    return answer;
}
} // namespace

int RunWebPasswordCommand(const QString& settingsFile, std::FILE* input) {
    std::optional<QString> password;
    if (::isatty(::fileno(input))) {
        password = Ask(input, QStringLiteral("Новый пароль веб-консоли: "));
        const std::optional<QString> again = Ask(input, QStringLiteral("Повторите пароль: "));
        // A nullopt first answer skips this check and is refused below by the length check. A
        // nullopt second answer after a valid first one counts as a mismatch.
        if (password && again != password) {
            Say(QStringLiteral("Пароли не совпадают: пароль не изменён.\n"));
            return 1;
        }
    } else {
        password = ReadLine(input);
    }
    // This strips the carriage return of CRLF input, which ReadLine leaves on because it splits
    // only at '\n'.
    if (password && password->endsWith(QLatin1Char('\r')))
        password->chop(1);
    // The length is QString::size(), counted in UTF-16 code units.
    if (!password || password->size() < PasswordHash::kMinPasswordLength) {
        Say(QStringLiteral("Пароль не изменён: нужно не меньше %1 символов.\n")
                .arg(PasswordHash::kMinPasswordLength));
        return 1;
    }
    try {
        SaveWebPassword(settingsFile, PasswordHash::Make(*password));
    } catch (const TIniWriteError& error) {
        Say(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
        return 1;
    }
    Say(QStringLiteral("Пароль веб-консоли сохранён в %1\n").arg(settingsFile));
    return 0;
}
