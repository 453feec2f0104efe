// What a queue's state means for the turn and the operator, and what of its changes is logged.
#include "TextPrinting.h"
#include "core/engine/PrinterStates.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
using TState = TPrinterStatus::TState;

// Builds a status with only the fields the tests vary. The defaults give an idle queue that
// accepts jobs, with no reasons and no message, and the table expects that to read as "готов".
TPrinterStatus Status(const QString& name, TState state = TState::Idle, QStringList reasons = {},
                      bool accepting = true, const QString& message = {}) {
    TPrinterStatus status;
    status.Name = name;
    status.State = state;
    status.Reasons = std::move(reasons);
    status.Accepting = accepting;
    status.Message = message;
    return status;
}

// Wraps statuses in a snapshot whose first member is true. The default-constructed
// TPrintersSnapshot in the no-answer test stands for the print system not answering, and the watch
// reports that as no connection with CUPS.
TPrintersSnapshot Snapshot(QList<TPrinterStatus> printers) {
    return {true, std::move(printers)};
}

// One row of the table: a status, whether CanTakeJobs should let that queue take part in the turn,
// and the word PrinterStateWord should show the operator.
struct TStateCase {
    TPrinterStatus Status;
    bool CanTake;
    QString Word;
};

class StateWords : public testing::TestWithParam<TStateCase> {};

TEST_P(StateWords, DecideTheTurnAndTellTheOperator) {
    const TStateCase& c = GetParam();
    EXPECT_EQ(CanTakeJobs(c.Status), c.CanTake);
    EXPECT_EQ(PrinterStateWord(&c.Status), c.Word);
}

// Processing, connecting-to-device, media-low-warning and offline-report still let a queue take
// jobs. Paused, not accepting, a paper, jam, door, ink or offline reason, or an unrecognised error
// reason takes it out of the turn. Where paused comes with media-empty-error, the paper word wins
// over "остановлен".
INSTANTIATE_TEST_SUITE_P(
    Table, StateWords,
    testing::Values(
        TStateCase{Status(u"P"_s), true, u"готов"_s},
        TStateCase{Status(u"P"_s, TState::Processing), true, u"печатает"_s},
        TStateCase{Status(u"P"_s, TState::Processing, {u"connecting-to-device"_s}), true, u"печатает"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"media-low-warning"_s, u"offline-report"_s}), true,
                   u"готов"_s},
        TStateCase{Status(u"P"_s, TState::Stopped, {u"paused"_s}), false, u"остановлен"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {}, false), false, u"не принимает задания"_s},
        TStateCase{Status(u"P"_s, TState::Stopped, {u"paused"_s, u"media-empty-error"_s}), false,
                   u"нет бумаги"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"media-needed"_s}), false, u"нет бумаги"_s},
        TStateCase{Status(u"P"_s, TState::Processing, {u"media-jam-error"_s}), false, u"замятие бумаги"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"door-open-warning"_s}), false, u"открыта крышка"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"marker-supply-empty-error"_s}), false, u"нет чернил или ленты"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"toner-empty"_s}), false, u"нет чернил или ленты"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"offline"_s}), false, u"не в сети"_s},
        TStateCase{Status(u"P"_s, TState::Idle, {u"fuser-over-temp-error"_s}), false, u"ошибка"_s}));

// A null status reads as not installed. Passing false as the second argument reads as no answer
// from CUPS, even for an idle status.
TEST(StateWords, NoStatusIsNotInstalledAndNoAnswerIsNoConnection) {
    EXPECT_EQ(PrinterStateWord(nullptr), u"не установлен"_s);
    const TPrinterStatus status = Status(u"P"_s);
    EXPECT_EQ(PrinterStateWord(&status, false), u"нет связи с CUPS"_s);
}

// Names and levels are paired by position, and a level of -1 is shown as "?" instead of a
// percentage.
TEST(StateWords, MarkersWithTheirLevels) {
    TPrinterStatus status = Status(u"P"_s);
    status.MarkerNames = {u"Black"_s, u"Cyan"_s};
    status.MarkerLevels = {80, -1};
    EXPECT_EQ(MarkerText(status), u"Black 80%, Cyan ?"_s);
}

// Update returns lines only for changes of bound printers. Idle to processing gives nothing. A
// paper fault is logged once and stays silent while it lasts. Going back to work logs "готов". A
// printer missing from the snapshot logs "не установлен" and becomes unusable.
TEST(PrinterWatch, EachChangeIsLoggedOnceAndBusyIsNoNews) {
    TPrinterWatch watch;
    const QStringList bound = {u"A"_s, u"B"_s};
    EXPECT_TRUE(watch.Usable(u"A"_s)); // nothing known yet: installed printers count as usable
    EXPECT_EQ(watch.Update(Snapshot({Status(u"A"_s), Status(u"B"_s)}), bound), QStringList());
    EXPECT_EQ(watch.Update(Snapshot({Status(u"A"_s, TState::Processing), Status(u"B"_s)}), bound),
              QStringList());
    const QStringList paperOut = {u"Принтер B: нет бумаги (Out of paper)"_s};
    const auto empty =
        Status(u"B"_s, TState::Stopped, {u"media-empty-error"_s, u"paused"_s}, true, u"Out of paper"_s);
    EXPECT_EQ(watch.Update(Snapshot({Status(u"A"_s), empty}), bound), paperOut);
    EXPECT_EQ(watch.Update(Snapshot({Status(u"A"_s), empty}), bound), QStringList());
    EXPECT_FALSE(watch.Usable(u"B"_s));
    EXPECT_TRUE(watch.Usable(u"A"_s));
    EXPECT_EQ(watch.Update(Snapshot({Status(u"A"_s), Status(u"B"_s, TState::Processing)}), bound),
              QStringList{u"Принтер B: готов"_s});
    EXPECT_EQ(watch.Update(Snapshot({Status(u"B"_s)}), bound), QStringList{u"Принтер A: не установлен"_s});
    EXPECT_FALSE(watch.Usable(u"A"_s));
}

// On the very first Update a bound printer already at fault is logged. The unbound "Other", in the
// same state, yields no line.
TEST(PrinterWatch, AFaultAtTheFirstLookIsLoggedAndPrintersNotBoundAreNot) {
    TPrinterWatch watch;
    const QStringList lines = watch.Update(Snapshot({Status(u"A"_s, TState::Stopped, {u"paused"_s}),
                                                     Status(u"Other"_s, TState::Stopped, {u"paused"_s})}),
                                           {u"A"_s});
    EXPECT_EQ(lines, QStringList{u"Принтер A: остановлен"_s});
}

// A lost connection is logged once, not per printer and not per pass. Meanwhile bound printers are
// unusable and their view shows the no-connection word, until a real snapshot logs the recovery
// and makes them usable again.
TEST(PrinterWatch, NoAnswerMeansNoPrinterNowUntilTheSystemAnswersAgain) {
    TPrinterWatch watch;
    watch.Update(Snapshot({Status(u"A"_s)}), {u"A"_s});
    EXPECT_EQ(watch.Update(TPrintersSnapshot{}, {u"A"_s}),
              QStringList{u"Нет связи с CUPS: печать ждёт принтеров"_s});
    EXPECT_EQ(watch.Update(TPrintersSnapshot{}, {u"A"_s}), QStringList());
    EXPECT_FALSE(watch.Usable(u"A"_s));
    ASSERT_EQ(watch.Views().size(), 1);
    EXPECT_EQ(watch.Views().first().State, u"нет связи с CUPS"_s);
    EXPECT_EQ(watch.Update(Snapshot({Status(u"A"_s)}), {u"A"_s}),
              QStringList{u"Связь с CUPS восстановлена"_s});
    EXPECT_TRUE(watch.Usable(u"A"_s));
}
} // namespace
