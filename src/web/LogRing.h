#pragma once

#include <QString>
#include <QStringList>

// The last lines of the engine's log, each with its time stamp, for the console's log page: at most
// kLines, the oldest dropped first.
class TLogRing {
public:
    static constexpr int kLines = 200;

    void Add(const QString& line);
    // The last count lines (at most kLines), oldest first.
    QStringList Last(int count) const;
    int Size() const { return int(m_lines.size()); }

private:
    QStringList m_lines; // a ring: m_next is where the next line goes once it is full
    int m_next = 0;
};
