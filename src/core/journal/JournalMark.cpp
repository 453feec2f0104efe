/*
 * Keeps the journal's last row number as decimal text and a newline. Read tells a missing file
 * (nothing) from one that cannot be opened or parsed (0). Write goes through QSaveFile, so the
 * file holds either the old mark or the new one.
 */
#include "core/journal/JournalMark.h"

#include "core/journal/PrintJournal.h"

#include <QFile>
#include <QSaveFile>

namespace {
constexpr qint64 kMaxMarkBytes = 64;
}

std::optional<qint64> TJournalMark::Read() const {
    QFile file(m_fileName);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool number = false;
    // Only the first 64 bytes are read; text that is not a number, or a row of 0 or less, gives 0.
    const qint64 row = file.read(kMaxMarkBytes).trimmed().toLongLong(&number);
    return number && row > 0 ? row : 0;
}

void TJournalMark::Write(qint64 lastRow) const {
    QSaveFile file(m_fileName);
    // A write of no bytes counts as a failure, as does a failed open or commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(lastRow) + '\n') <= 0 ||
        !file.commit())
        throw TJournalError(QStringLiteral("Журнал печати: не удаётся записать %1: %2")
                                .arg(m_fileName, file.errorString())
                                .toStdString());
}
