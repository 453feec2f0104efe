// What every answer carries on the wire, entity tags, the log's ring and the metrics' text.
#include "web/HttpMessage.h"
#include "web/LogRing.h"
#include "web/Metrics.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(WireBytes, EveryAnswerCarriesTheSecurityHeaders) {
    TWebResponse response = TWebResponse::Json({{QStringLiteral("ok"), true}});
    const QByteArray wire = WireBytes(response);
    EXPECT_TRUE(wire.startsWith("HTTP/1.1 200 OK\r\n"));
    // Content-Length 11 is the byte count of the compact body {"ok":true}; the security policy is
    // matched only up to its script-src directive, so further directives may follow it on the same
    // line.
    for (const char* header : {"Content-Security-Policy: default-src 'self'; script-src 'self';",
                               "X-Content-Type-Options: nosniff\r\n", "Referrer-Policy: no-referrer\r\n",
                               "Cache-Control: no-store\r\n", "X-Frame-Options: DENY\r\n",
                               "Content-Type: application/json; charset=utf-8\r\n", "Content-Length: 11\r\n"})
        EXPECT_TRUE(wire.contains(header)) << header;
    // No part of the answer, policy or otherwise, may allow inline code.
    EXPECT_FALSE(wire.contains("unsafe-inline"));
    // The header block ends in an empty line and the body follows it directly, with no trailing
    // line break.
    EXPECT_TRUE(wire.endsWith("\r\n\r\n{\"ok\":true}"));
}

TEST(WireBytes, AnAnswerMayNameItsOwnCacheControl) {
    TWebResponse page;
    page.Body = "<html>";
    // A header set by the answer replaces the default Cache-Control rather than being added beside
    // it, so no-store must be absent from the wire.
    page.With("Cache-Control", "no-cache");
    const QByteArray wire = WireBytes(page);
    EXPECT_TRUE(wire.contains("Cache-Control: no-cache\r\n"));
    EXPECT_FALSE(wire.contains("no-store"));
}

TEST(WireBytes, AnswersWithoutBodyHaveNoLength) {
    // 204 and 304 carry no body, so no length is announced and the wire ends right after the empty
    // line.
    for (const int status : {204, 304}) {
        const QByteArray wire = WireBytes(TWebResponse::Empty(status));
        EXPECT_FALSE(wire.contains("Content-Length")) << status;
        EXPECT_TRUE(wire.endsWith("\r\n\r\n")) << status;
    }
    TWebResponse closing = TWebResponse::Error(413, QStringLiteral("большой"));
    // Close set on the answer is what puts Connection: close on the wire, as for a refused
    // oversized body.
    closing.Close = true;
    EXPECT_TRUE(WireBytes(closing).contains("Connection: close\r\n"));
}

TEST(EntityTag, TheTagFollowsTheBodyAndIfNoneMatchFindsIt) {
    // The tag depends only on the body bytes: the same body gives the same tag, one changed
    // character gives another.
    const QByteArray tag = EntityTag("{\"a\":1}");
    EXPECT_EQ(tag, EntityTag("{\"a\":1}"));
    EXPECT_NE(tag, EntityTag("{\"a\":2}"));
    EXPECT_TRUE(tag.startsWith('"') && tag.endsWith('"'));
    // If-None-Match matches on the exact tag, on its weak W/ form, on any member of a comma list
    // and on the wildcard; a different tag or an empty value does not.
    const std::pair<QByteArray, bool> cases[] = {{tag, true}, {"W/" + tag, true}, {"\"x\", " + tag, true},
                                                 {"*", true}, {"\"x\"", false},   {"", false}};
    for (const auto& [header, matches] : cases) {
        TWebRequest request;
        request.Headers = {{"If-None-Match", header}};
        EXPECT_EQ(MatchesEntityTag(request, tag), matches) << header.constData();
    }
    // A request without the header matches no tag.
    EXPECT_FALSE(MatchesEntityTag(TWebRequest{}, tag));
}

TEST(TLogRing, KeepsTheLastTwoHundredLinesOldestFirst) {
    TLogRing ring;
    EXPECT_TRUE(ring.Last(10).isEmpty());
    for (int i = 1; i <= 3; ++i)
        ring.Add(QString::number(i));
    EXPECT_EQ(ring.Last(10), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(ring.Last(2), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
    // After 450 lines the ring holds kLines of them; the first kept is 450 - 200 + 1 = 251.
    for (int i = 4; i <= 450; ++i)
        ring.Add(QString::number(i));
    EXPECT_EQ(ring.Size(), TLogRing::kLines);
    const QStringList all = ring.Last(1000);
    ASSERT_EQ(all.size(), TLogRing::kLines);
    EXPECT_EQ(all.first(), QStringLiteral("251"));
    EXPECT_EQ(all.last(), QStringLiteral("450"));
    EXPECT_EQ(ring.Last(1), QStringList{QStringLiteral("450")});
}

TEST(Metrics, TheTextIsPrometheusTextWithEverySampleDeclared) {
    Metrics::TFigures figures;
    figures.State = TServerState::WaitingForPrinter;
    figures.PicturesWaiting = 7;
    TPrinterView alpha;
    alpha.Name = QStringLiteral("Photo_Alpha");
    alpha.Remaining = 120;
    TPrinterView unknown;
    unknown.Name = QStringLiteral("Photo_Beta");
    figures.Printers = {alpha, unknown};
    // A label value holding quotes must reach the text with each quote escaped as backslash-quote.
    figures.Jobs.Sent[{QStringLiteral("Photo_Alpha"), QStringLiteral("10x15 \"глянец\"")}] = 12;
    figures.Jobs.Failed[{QStringLiteral("Photo_Alpha"), QStringLiteral("10x15 \"глянец\"")}] = 2;
    figures.Jobs.LastPrint = QDateTime(QDate(2026, 12, 16), QTime(10, 0));
    figures.Now = figures.Jobs.LastPrint.addSecs(95);
    const QString text = QString::fromUtf8(Metrics::Text(figures));

    // One sample line: metric name, optional braces of name="value" labels whose values allow only
    // escaped quotes, backslashes or line breaks, then a space and a number or NaN.
    const QRegularExpression sample(QStringLiteral(
        R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\\n]|\\.)*",?)*\})? (-?[0-9.eE+]+|NaN)$)"));
    QStringList typed;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The third space-separated field of a TYPE line is the metric's name; since names are
        // collected in order, a sample that comes before its TYPE line fails the check below.
        if (line.startsWith(QStringLiteral("# TYPE "))) {
            typed << line.section(QLatin1Char(' '), 2, 2);
            continue;
        }
        if (line.startsWith(QStringLiteral("# HELP ")))
            continue;
        const QRegularExpressionMatch match = sample.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_TRUE(typed.contains(match.captured(1))) << line.toStdString();
    }
    // The state is one series per state: 1 for the current one, 0 for the others. The seconds
    // figure is Now minus LastPrint, 95.
    for (const char* expected :
         {"qarn_state{state=\"waiting_for_printer\"} 1\n", "qarn_state{state=\"running\"} 0\n",
          "qarn_pictures_waiting 7\n",
          "qarn_jobs_sent_total{printer=\"Photo_Alpha\",format=\"10x15 \\\"глянец\\\"\"} 12\n",
          "qarn_jobs_failed_total{printer=\"Photo_Alpha\",format=\"10x15 \\\"глянец\\\"\"} 2\n",
          "qarn_prints_remaining{printer=\"Photo_Alpha\"} 120\n", "qarn_seconds_since_last_print 95\n"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    // Photo_Beta has no Remaining set, so it yields no line at all, not even in a label.
    EXPECT_FALSE(text.contains(QStringLiteral("Photo_Beta")));
}

TEST(Metrics, NoPrintYetMeansNoSecondsSinceIt) {
    const QString text = QString::fromUtf8(Metrics::Text(Metrics::TFigures{}));
    // The leading line break makes this look for a sample line, not the HELP or TYPE lines that
    // may still name the metric.
    EXPECT_FALSE(text.contains(QStringLiteral("\nqarn_seconds_since_last_print ")));
    EXPECT_TRUE(text.contains(QStringLiteral("qarn_state{state=\"stopped\"} 1\n")));
}
