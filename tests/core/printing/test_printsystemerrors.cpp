// What the printing system's errors say to the operator: a request CUPS did not answer in time, with its
// time in seconds as Russian writes it, and one CUPS could not take at all, with the reason it gave.
#include "core/printing/PrintSystem.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(PrintSystemErrors, SilenceNamesTheRequestAndItsTime) {
    const struct {
        const char* name;
        int timeoutMs;
        QString seconds;
    } cases[] = {
        {"whole seconds", 30000, u"30"_s},
        {"a fraction with a decimal comma", 1500, u"1,5"_s},
        {"a short wait", 250, u"0,25"_s},
    };
    const QString request = u"Create-Job для принтера «Photo_Alpha»"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPrintSystemTimeout timeout(request, c.timeoutMs);
        EXPECT_EQ(QString::fromUtf8(timeout.what()),
                  u"CUPS не ответил за %1 с на Create-Job для принтера «Photo_Alpha»"_s.arg(c.seconds));
        EXPECT_EQ(timeout.Request(), request);
    }
}

TEST(PrintSystemErrors, AnUnavailableSchedulerGivesItsReasonAndTheRequest) {
    const TPrintSystemUnavailable unavailable(u"Send-Document задания 12 для принтера «Lab_1»"_s,
                                              u"Service Unavailable"_s);
    EXPECT_EQ(QString::fromUtf8(unavailable.what()),
              u"CUPS недоступен (Service Unavailable): Send-Document задания 12 для принтера «Lab_1»"_s);
    EXPECT_EQ(unavailable.Request(), u"Send-Document задания 12 для принтера «Lab_1»"_s);
    // Handled as a silent system wherever a timeout is.
    EXPECT_NE(dynamic_cast<const TPrintSystemTimeout*>(&unavailable), nullptr);
}

} // namespace
