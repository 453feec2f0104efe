/*
 * Checks that TPath::Build derives each of its folders and the settings file from a starting
 * folder. It adds a trailing slash when one is missing and keeps one already there.
 */
#include "core/system/Path.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct PathCase {
    const char16_t* currentDir;
    const char16_t* self;
};

TEST(TPath, BuildsTheFoldersFromTheCurrentDirectory) {
    // The root case keeps a single slash, so ToPrint becomes "/ToPrint/". The Cyrillic case checks
    // that non-ASCII folder names pass through unchanged.
    const PathCase cases[] = {
        {u"/srv/qarn", u"/srv/qarn/"},
        {u"/srv/qarn/", u"/srv/qarn/"},
        {u"/home/оператор/Печать", u"/home/оператор/Печать/"},
        {u"/", u"/"},
    };
    for (const auto& c : cases) {
        TPath path;
        path.Build(QString::fromUtf16(c.currentDir));
        const QString self = QString::fromUtf16(c.self);
        SCOPED_TRACE(self.toStdString());
        EXPECT_EQ(path.Self, self);
        EXPECT_EQ(path.ToPrint, self + u"ToPrint/"_s);
        EXPECT_EQ(path.Data, self + u"Data/"_s);
        EXPECT_EQ(path.Formats, self + u"Data/Formats/"_s);
        EXPECT_EQ(path.CFGFileName, self + u"QarnServer.ini"_s);
    }
}

} // namespace
