// Sessions: random tokens with a CSRF token each, ending after twelve idle hours or at logout; the
// API's tokens: shown once, kept as a record that matches the token and nothing else.
#include "web/ApiTokens.h"
#include "web/WebSessions.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(TWebSessions, ASessionIsKnownByItsTokenAndCarriesItsOwnCsrf) {
    qint64 now = 0;
    // The clock is a lambda that reads the local now, so each test moves time by hand in
    // milliseconds.
    TWebSessions sessions([&now] { return now; });
    const TWebSessions::TOpened first = sessions.Open();
    const TWebSessions::TOpened second = sessions.Open();
    EXPECT_EQ(first.Token.size(), 43); // 256 bits, URL-safe base64
    EXPECT_EQ(first.Csrf.size(), 43);
    EXPECT_NE(first.Token, second.Token);
    EXPECT_NE(first.Csrf, second.Csrf);
    EXPECT_NE(first.Token, first.Csrf);
    // Touch returns the CSRF token of the session that owns the given token.
    EXPECT_EQ(sessions.Touch(first.Token), first.Csrf);
    EXPECT_EQ(sessions.Touch(second.Token), second.Csrf);
    // The empty token, a one-character token, the CSRF used as a token, and the token with one
    // character added or removed are all unknown. Only the exact token is accepted.
    for (const QByteArray& unknown :
         {QByteArray(), QByteArray("x"), first.Csrf, first.Token + 'x', first.Token.left(42)})
        EXPECT_FALSE(sessions.Touch(unknown).has_value()) << unknown.constData();
}

TEST(TWebSessions, ASessionEndsAfterTwelveIdleHoursAndEachRequestRenewsIt) {
    qint64 now = 0;
    TWebSessions sessions([&now] { return now; });
    const TWebSessions::TOpened kept = sessions.Open();
    const TWebSessions::TOpened idle = sessions.Open();
    // Touching the session every hour keeps it alive through twenty hours, while the untouched
    // session has expired by then.
    for (int hour = 0; hour < 20; ++hour) {
        now += 60LL * 60 * 1000;
        EXPECT_TRUE(sessions.Touch(kept.Token).has_value()) << hour;
    }
    EXPECT_FALSE(sessions.Touch(idle.Token).has_value());
    // One millisecond short of kIdleMs after the last touch, the session still lives. A full
    // kIdleMs later it ends, and Count shows that expired sessions are no longer counted.
    now += TWebSessions::kIdleMs - 1;
    EXPECT_TRUE(sessions.Touch(kept.Token).has_value());
    now += TWebSessions::kIdleMs;
    EXPECT_FALSE(sessions.Touch(kept.Token).has_value());
    EXPECT_EQ(sessions.Count(), 0);
}

TEST(TWebSessions, LogoutEndsTheSession) {
    TWebSessions sessions;
    const TWebSessions::TOpened opened = sessions.Open();
    sessions.Close(opened.Token);
    EXPECT_FALSE(sessions.Touch(opened.Token).has_value());
}

TEST(TWebSessions, TooManySessionsEndTheLeastRecentlyUsed) {
    qint64 now = 0;
    TWebSessions sessions([&now] { return now; });
    const TWebSessions::TOpened oldest = sessions.Open();
    const TWebSessions::TOpened used = sessions.Open();
    // Two sessions opened at time 0 plus kMaxSessions minus 2 later ones fill the table, each with
    // a later time.
    for (int i = 2; i < TWebSessions::kMaxSessions; ++i) {
        ++now;
        sessions.Open();
    }
    ++now;
    // Touching renews used, so oldest is left with the earliest time. The next Open evicts it
    // while the count stays at kMaxSessions.
    EXPECT_TRUE(sessions.Touch(used.Token).has_value());
    ++now;
    sessions.Open();
    EXPECT_EQ(sessions.Count(), TWebSessions::kMaxSessions);
    EXPECT_FALSE(sessions.Touch(oldest.Token).has_value());
    EXPECT_TRUE(sessions.Touch(used.Token).has_value());
}

TEST(ApiTokens, ATokenMatchesItsRecordAndNothingElseDoes) {
    const ApiTokens::TNewToken first = ApiTokens::Make(QDate(2026, 12, 16));
    const ApiTokens::TNewToken second = ApiTokens::Make(QDate(2026, 12, 17));
    EXPECT_EQ(first.Token.size(), 43);
    // The record is what gets stored, and the token's text does not appear in it.
    EXPECT_FALSE(first.Record.contains(first.Token));
    const QStringList records{first.Record, second.Record};
    EXPECT_TRUE(ApiTokens::Matches(first.Token.toLatin1(), records));
    EXPECT_TRUE(ApiTokens::Matches(second.Token.toLatin1(), records));
    EXPECT_FALSE(ApiTokens::Matches(first.Token.toLatin1(), {second.Record}));
    // Rejected here are the empty value, the token with one character missing or added, the whole
    // record, and the record from its third colon-separated field on.
    for (const QByteArray& wrong :
         {QByteArray(), first.Token.left(42).toLatin1(), (first.Token + QLatin1Char('A')).toLatin1(),
          first.Record.toLatin1(), first.Record.section(QLatin1Char(':'), 2).toLatin1()})
        EXPECT_FALSE(ApiTokens::Matches(wrong, records)) << wrong.constData();
}

TEST(ApiTokens, TheRecordTellsThePrefixAndTheDay) {
    const ApiTokens::TNewToken made = ApiTokens::Make(QDate(2026, 12, 16));
    const std::optional<ApiTokens::TTokenInfo> info = ApiTokens::Describe(made.Record);
    ASSERT_TRUE(info.has_value());
    // Describe reads back the token's first six characters and the day passed to Make. Caption
    // joins them as the prefix, an ellipsis and the day in day.month.year form.
    EXPECT_EQ(info->Prefix, made.Token.left(6));
    EXPECT_EQ(info->Made, QDate(2026, 12, 16));
    EXPECT_EQ(ApiTokens::Caption(made.Record), made.Token.left(6) + QStringLiteral("… (16.12.2026)"));
    // Each malformed record differs from a valid one in its shape: it is empty, has no separators,
    // uses a dashed date, has a five-character prefix, or has an empty last field.
    for (const char* malformed :
         {"", "abc", "abc123:2026-12-16:hash", "abc12:20261216:hash", "abc123:20261216:"})
        EXPECT_FALSE(ApiTokens::Describe(QString::fromLatin1(malformed)).has_value()) << malformed;
}

TEST(ApiTokens, TwentyRecordsFitTheSettingsFilesValue) {
    QStringList records;
    // kMaxTokens records joined with commas must stay within the 2047 characters this test allows
    // for the settings file's value.
    for (int i = 0; i < ApiTokens::kMaxTokens; ++i)
        records << ApiTokens::Make(QDate(2026, 12, 16)).Record;
    EXPECT_LE(records.join(QLatin1Char(',')).size(), 2047);
}
