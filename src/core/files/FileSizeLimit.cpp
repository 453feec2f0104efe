#include "core/files/FileSizeLimit.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <mutex>

using namespace Qt::StringLiterals;

QString SizeText(qint64 bytes) {
    static const char16_t* const units[] = {u"КБ", u"МБ", u"ГБ", u"ТБ"};
    if (bytes < 1024)
        return u"%1 байт"_s.arg(bytes);
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    // One decimal below ten units (with a comma, as Russian writes it), whole units above.
    QString number = value < 10 ? QString::number(value, 'f', 1) : QString::number(qint64(value + 0.5));
    if (number.endsWith(u".0"_s))
        number.chop(2);
    number.replace(u'.', u',');
    return number + u' ' + QString::fromUtf16(units[unit]);
}

QString TooLargeLine(const QString& shownName, qint64 bytes) {
    return u"Файл слишком велик (%1), не прочитан: %2"_s.arg(SizeText(bytes), shownName);
}

namespace {
constexpr qsizetype kKeptUntold = 32;

// The reporter is called under the lock, so it is never called after it was taken away; a reporter
// that reads a file itself on the same thread comes back in (the lock is recursive).
struct TTooLargeTold {
    std::recursive_mutex Mutex;
    TTooLargeReporter Reporter;
    const void* Owner = nullptr;
    QHash<QString, qint64> Told;          // file -> the size it was told with
    QList<QPair<QString, qint64>> Untold; // refused while no one was set
};

TTooLargeTold& Told() {
    static TTooLargeTold told;
    return told;
}
} // namespace

void SetTooLargeReporter(TTooLargeReporter reporter, const void* owner) {
    TTooLargeTold& told = Told();
    const std::lock_guard lock(told.Mutex);
    told.Reporter = std::move(reporter);
    told.Owner = told.Reporter ? owner : nullptr;
    if (!told.Reporter)
        return;
    const QList<QPair<QString, qint64>> untold = std::exchange(told.Untold, {});
    for (const auto& [fileName, bytes] : untold)
        told.Reporter(fileName, bytes);
}

void DropTooLargeReporter(const void* owner) {
    TTooLargeTold& told = Told();
    const std::lock_guard lock(told.Mutex);
    if (told.Reporter && told.Owner == owner) {
        told.Reporter = nullptr;
        told.Owner = nullptr;
    }
}

void ReportTooLarge(const QString& fileName, qint64 bytes) {
    TTooLargeTold& told = Told();
    const std::lock_guard lock(told.Mutex);
    const auto known = told.Told.constFind(fileName);
    if (known != told.Told.constEnd() && *known == bytes)
        return;
    told.Told.insert(fileName, bytes);
    if (told.Reporter)
        told.Reporter(fileName, bytes);
    else if (told.Untold.size() < kKeptUntold)
        told.Untold.append({fileName, bytes});
}
