/*
 * Moves an existing journal, with its -wal and -shm files, aside under a fresh timestamped name
 * and creates an empty journal at the original path. The three suffixes are always handled
 * together, so the kept journal stays beside its own log.
 */
#include "core/journal/NewJournal.h"

#include "core/journal/PrintJournal.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// The files SQLite keeps beside a journal, the journal's own first.
constexpr const char* kSuffixes[] = {"", "-wal", "-shm"};

bool AnyExists(const QString& base) {
    for (const char* suffix : kSuffixes)
        if (QFile::exists(base + QLatin1StringView(suffix)))
            return true;
    return false;
}
} // namespace

QString StartNewJournal(const QString& fileName, const QDateTime& now) {
    QString kept;
    if (AnyExists(fileName)) {
        // A name no earlier broken journal has, so that none is ever replaced.
        const QString stem =
            fileName + QStringLiteral(".broken-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
        kept = stem;
        // While any file of the candidate name exists, -2, -3 and so on are appended; for example,
        // a second reset within the same second gives ...broken-<stamp>-2.
        for (int n = 2; AnyExists(kept); ++n)
            kept = stem + QStringLiteral("-%1").arg(n);
        for (const char* suffix : kSuffixes) {
            const QByteArray from = QFile::encodeName(fileName + QLatin1StringView(suffix));
            const QByteArray to = QFile::encodeName(kept + QLatin1StringView(suffix));
            // A missing companion file (ENOENT), such as an absent -shm, is skipped; any other
            // failure stops with the system's reason.
            if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT)
                throw TJournalError(QStringLiteral("Журнал печати: не удаётся сохранить %1 как %2: %3")
                                        .arg(QFile::decodeName(from), QFile::decodeName(to),
                                             QString::fromLocal8Bit(std::strerror(errno)))
                                        .toStdString());
        }
    }
    // Opening in New use creates the schema and writes the mark with row 0; the connection closes
    // when the function returns.
    TPrintJournal journal(fileName, TPrintJournal::TUse::New);
    return kept;
}
