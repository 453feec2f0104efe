// Failed logins slowed per client: 1 s, 2 s, 4 s … up to five minutes, one check at a time, forgotten
// after a success or an hour; IPv6 clients by their /64.
#include "web/LoginThrottle.h"

#include <gtest/gtest.h>

namespace {
struct TThrottleFixture : ::testing::Test {
    qint64 Now = 1'000'000;
    // The throttle reads time only through this lambda, so a test moves the clock by adding
    // milliseconds to Now.
    TLoginThrottle Throttle{[this] { return Now; }};
    const QHostAddress Client{QStringLiteral("192.168.1.20")};

    // One failed attempt, made as soon as it is allowed; the wait it leads to.
    qint64 Fail(const QHostAddress& client) {
        // If a wait is pending, the clock jumps exactly by it and Begin must then allow the
        // attempt; Finish with false returns the wait the failure leads to.
        if (const qint64 wait = Throttle.Begin(client); wait > 0) {
            Now += wait;
            EXPECT_EQ(Throttle.Begin(client), 0);
        }
        return Throttle.Finish(client, false);
    }
};
} // namespace

TEST_F(TThrottleFixture, TheWaitDoublesWithEachFailureUpToItsCap) {
    // Each failure doubles the wait from 1000: after 256000 the next would be 512000, which is
    // held at the cap of 300000.
    const qint64 expected[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (const qint64 wait : expected)
        EXPECT_EQ(Fail(Client), wait);
    for (int i = 0; i < 70; ++i)
        EXPECT_EQ(Fail(Client), TLoginThrottle::kMaxWaitMs);
}

TEST_F(TThrottleFixture, AnAttemptWhileWaitingIsToldHowLongIsLeft) {
    EXPECT_EQ(Fail(Client), 1000);
    // During a wait Begin returns what is left: 1000, then 600 after 400 ms; after the second
    // failure, 2000, with 1 left at 1999 ms.
    EXPECT_EQ(Throttle.Begin(Client), 1000);
    Now += 400;
    EXPECT_EQ(Throttle.Begin(Client), 600);
    Now += 600;
    EXPECT_EQ(Throttle.Begin(Client), 0);
    EXPECT_EQ(Throttle.Finish(Client, false), 2000);
    Now += 1999;
    EXPECT_EQ(Throttle.Begin(Client), 1);
}

TEST_F(TThrottleFixture, OneCheckAtATimePerClient) {
    EXPECT_EQ(Throttle.Begin(Client), 0);
    // A Begin without its Finish keeps that client busy, while another address is unaffected.
    EXPECT_GT(Throttle.Begin(Client), 0); // the first is still being checked
    EXPECT_EQ(Throttle.Begin(QHostAddress(QStringLiteral("192.168.1.21"))), 0);
    EXPECT_EQ(Throttle.Finish(Client, true), 0);
    EXPECT_EQ(Throttle.Begin(Client), 0);
}

TEST_F(TThrottleFixture, ASuccessForgetsTheFailures) {
    Fail(Client);
    Fail(Client);
    Fail(Client);
    Now += 10'000;
    EXPECT_EQ(Throttle.Begin(Client), 0);
    EXPECT_EQ(Throttle.Finish(Client, true), 0);
    EXPECT_EQ(Fail(Client), 1000);
}

TEST_F(TThrottleFixture, FailuresAreForgottenAnHourAfterTheLast) {
    for (int i = 0; i < 5; ++i)
        Fail(Client);
    Now += TLoginThrottle::kForgetMs - 1;
    // One millisecond short of kForgetMs the five failures still count, so the sixth waits 1000 ×
    // 2^5 = 32000; a full kForgetMs after that the count starts again at 1000.
    EXPECT_EQ(Fail(Client), 32000); // not forgotten yet: the sixth
    Now += TLoginThrottle::kForgetMs;
    EXPECT_EQ(Fail(Client), 1000);
}

TEST_F(TThrottleFixture, ClientsAreSlowedApart) {
    const QHostAddress other(QStringLiteral("10.0.0.7"));
    Fail(Client);
    Fail(Client);
    EXPECT_EQ(Throttle.Begin(other), 0);
    EXPECT_EQ(Throttle.Finish(other, false), 1000);
    EXPECT_EQ(Throttle.Begin(Client), 2000);
}

TEST(TLoginThrottle, ClientsAreKnownByTheirAddressOrTheirIPv6Network) {
    // An IPv4-mapped IPv6 address is keyed as plain IPv4, any other IPv6 address by its /64
    // network.
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.20", "192.168.1.20"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
    };
    for (const auto& [address, key] : cases)
        EXPECT_EQ(TLoginThrottle::ClientKey(QHostAddress(QString::fromLatin1(address))),
                  QString::fromLatin1(key))
            << address;
}

TEST(TLoginThrottle, AnotherAddressOfTheSameIPv6NetworkWaitsToo) {
    qint64 now = 0;
    TLoginThrottle throttle([&now] { return now; });
    const QHostAddress first(QStringLiteral("2001:db8::1"));
    ASSERT_EQ(throttle.Begin(first), 0);
    throttle.Finish(first, false);
    // Both addresses fall in 2001:db8::/64, so the second is made to wait the first one's 1000.
    EXPECT_EQ(throttle.Begin(QHostAddress(QStringLiteral("2001:db8::ffff"))), 1000);
}
