#include "web/LogRing.h"

#include <algorithm>

void TLogRing::Add(const QString& line) {
    if (m_lines.size() < kLines) {
        m_lines << line;
        return;
    }
    m_lines[m_next] = line;
    m_next = (m_next + 1) % kLines;
}

QStringList TLogRing::Last(int count) const {
    const int size = int(m_lines.size());
    count = std::clamp(count, 0, size);
    QStringList lines;
    lines.reserve(count);
    // Oldest first: the ring begins at m_next once it is full (m_next is 0 until then).
    for (int i = size - count; i < size; ++i)
        lines << m_lines.at((m_next + i) % size);
    return lines;
}
