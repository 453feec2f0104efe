// The prints left on a printer's media: the driver's count from its marker levels where it counts
// prints, else the operator's count, taken down by every job and kept in the journal.
#include "core/engine/MediaCounters.h"
#include "core/journal/PrintJournal.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
TPrinterStatus Markers(const QList<int>& levels, const QList<int>& highLevels) {
    TPrinterStatus status;
    status.MarkerLevels = levels;
    status.MarkerHighLevels = highLevels;
    for (qsizetype i = 0; i < levels.size(); ++i)
        status.MarkerNames << u"marker %1"_s.arg(i);
    return status;
}

TEST(MediaCounters, TheDriversCountIsTakenOnlyWhereItCountsPrints) {
    struct TCase {
        const char* name;
        QList<int> levels;
        QList<int> highLevels;
        int expected;
    } const cases[] = {
        {"a ribbon of 400", {35}, {400}, 35},         {"two rolls: the lower", {120, 80}, {700, 700}, 80},
        {"ink in percent", {60, 20}, {100, 100}, -1}, {"no high levels", {35}, {}, -1},
        {"unknown level", {-3}, {400}, -1},           {"percent beside a count", {5, 300}, {100, 400}, 300},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TMediaCounters::DriverRemaining(Markers(c.levels, c.highLevels)), c.expected) << c.name;
}

TEST(MediaCounters, TheOperatorsCountGoesDownByCopiesAndOutlivesTheProcess) {
    QTemporaryDir dir;
    const QString file = TPrintJournal::FileIn(dir.path() + u"/"_s);
    {
        TPrintJournal journal(file);
        TMediaCounters media;
        media.SetJournal(&journal);
        EXPECT_EQ(media.Remaining(u"A"_s, nullptr), -1); // not counted
        media.Use(u"A"_s, 5);
        EXPECT_EQ(media.Counted(u"A"_s), -1);
        EXPECT_EQ(media.Threshold(u"A"_s), TMediaCounters::kDefaultThreshold);

        media.SetLoaded(u"A"_s, 400);
        media.Use(u"A"_s, 5);
        media.Use(u"A"_s, 0);
        EXPECT_EQ(media.Counted(u"A"_s), 395);
        media.SetThreshold(u"A"_s, 50);
        media.SetLoaded(u"B"_s, 3);
        media.Use(u"B"_s, 10); // more than loaded: none left, never fewer
        EXPECT_EQ(media.Counted(u"B"_s), 0);
        // A driver that counts its prints is believed before the operator's count.
        const TPrinterStatus ribbon = Markers({35}, {400});
        EXPECT_EQ(media.Remaining(u"A"_s, &ribbon), 35);
        EXPECT_EQ(media.Remaining(u"A"_s, nullptr), 395);
    }
    TPrintJournal journal(file);
    TMediaCounters media;
    media.SetJournal(&journal);
    EXPECT_EQ(media.Counted(u"A"_s), 395);
    EXPECT_EQ(media.Threshold(u"A"_s), 50);
    EXPECT_EQ(media.Counted(u"B"_s), 0);
    media.SetLoaded(u"B"_s, -1); // not counted any more
    EXPECT_EQ(journal.MediaRecords().value(1), (TMediaRecord{u"B"_s, -1, 20}));
}
} // namespace
