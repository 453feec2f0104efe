// The installed-profile list of the colour dialog: which files count, in which order, with which
// descriptions, and which device classes pass a mask.
#include "core/colour/ProfileList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <optional>
#include <string>

namespace {

// Ends with a slash so that file names can be appended directly.
const QString kColord = QStringLiteral("/usr/share/color/icc/colord/");

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    // Creates any missing parent folders first. An ASSERT here returns only from this helper, so
    // the calling test carries on after a failed write.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A copy of a real profile with one four-byte header field replaced (12: device class, 16: colour space).
QByteArray Patched(const QString& source, int offset, const char (&signature)[5]) {
    // The offsets are those of the ICC header. A source shorter than offset + 4 bytes, or one that
    // cannot be read, comes back as it is, without the patch.
    QByteArray bytes = ReadAll(source);
    if (bytes.size() > offset + 4)
        bytes.replace(offset, 4, signature, 4);
    return bytes;
}

// Sets or unsets an environment variable for one test and puts the old value back afterwards.
class EnvGuard {
public:
    EnvGuard(const char* name, const std::optional<QString>& value) : m_name(name) {
        // The pointer from getenv may become invalid once the variable changes, so the old value
        // is copied into a string before qputenv or qunsetenv.
        if (const char* old = std::getenv(name))
            m_old = std::string(old);
        if (value)
            qputenv(name, value->toLocal8Bit());
        else
            qunsetenv(name);
    }
    // Restores the old value, or removes the variable if it had none. The name is kept as a bare
    // pointer, so it must outlive the guard; the tests pass string literals.
    ~EnvGuard() {
        if (m_old)
            qputenv(m_name, QByteArray::fromStdString(*m_old));
        else
            qunsetenv(m_name);
    }
    // Not copyable, so each variable is restored exactly once.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class ProfileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Every test of this fixture reads profiles from the colord folder; an ASSERT in SetUp
        // skips the test body when they are missing.
        ASSERT_TRUE(QFile::exists(kColord + QStringLiteral("sRGB.icc"))) << "colord-data is not installed";
    }
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST(ProfileClassAllowed, FollowsTheMaskTable) {
    struct Row {
        std::uint32_t signature;
        std::uint32_t mask;
        bool allowed;
    };
    // The first five rows pair each signature with its own mask bit (1, 2, 4, 8 and 16) and pass.
    // The later rows use a wrong bit, every bit but the needed one (0xF7 lacks 8, 15 lacks 16), or
    // no bits at all, and fail. Device links, named colours and an unknown class of zero fail even
    // with every bit set.
    const Row rows[] = {
        {0x73636E72, 1, true},       {0x6D6E7472, 2, true},
        {0x73706163, 4, true},       {0x70727472, 8, true},
        {0x61627374, 16, true},      {0x73636E72, 2, false},
        {0x6D6E7472, 1, false},      {0x70727472, 0xF7, false},
        {0x61627374, 15, false},     {0x6D6E7472, 0, false},
        {0x6D6E7472, 0xFFFF, true},  {0x6C696E6B, 0xFFFF, false}, // 'link': device links never pass
        {0x6E6D636C, 0xFFFF, false},                              // 'nmcl': named colour never passes
        {0, 0xFFFFFFFF, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ProfileClassAllowed(row.signature, row.mask), row.allowed)
            << std::hex << "class 0x" << row.signature << " mask 0x" << row.mask;
}

TEST_F(ProfileListTest, ListsRgbProfilesOfTheFoldersInAStableOrder) {
    const QString first = Path(QStringLiteral("first"));
    const QString second = Path(QStringLiteral("second"));
    WriteAll(first + QStringLiteral("/b.icc"), ReadAll(kColord + QStringLiteral("AdobeRGB1998.icc")));
    // An upper-case extension still counts.
    WriteAll(first + QStringLiteral("/A.ICM"), ReadAll(kColord + QStringLiteral("sRGB.icc")));
    WriteAll(first + QStringLiteral("/sub/c.icc"), ReadAll(kColord + QStringLiteral("ProPhotoRGB.icc")));
    // Hidden files and subfolders are searched as well.
    WriteAll(first + QStringLiteral("/.hidden.icc"), ReadAll(kColord + QStringLiteral("Rec709.icc")));
    // Left out: wrong extension, not a profile, CMYK, named colour, a device link.
    WriteAll(first + QStringLiteral("/srgb.txt"), ReadAll(kColord + QStringLiteral("sRGB.icc")));
    WriteAll(first + QStringLiteral("/notes.icc"), "this is not a colour profile\n");
    WriteAll(first + QStringLiteral("/cmyk.icc"),
             ReadAll(QStringLiteral("/usr/share/color/icc/ghostscript/default_cmyk.icc")));
    WriteAll(first + QStringLiteral("/crayons.icc"), ReadAll(kColord + QStringLiteral("Crayons.icc")));
    // Only the header's device class is replaced with 'link'; the rest is a working sRGB profile.
    WriteAll(first + QStringLiteral("/link.icc"), Patched(kColord + QStringLiteral("sRGB.icc"), 12, "link"));
    WriteAll(second + QStringLiteral("/z.icm"), ReadAll(kColord + QStringLiteral("sRGB.icc")));

    // The second folder first: folder order wins over path order; a missing folder is skipped.
    const QStringList folders{second, Path(QStringLiteral("missing")), first};
    // Within the first folder the order is by path: .hidden.icc, then A.ICM, then b.icc, then
    // sub/c.icc.
    const QList<TProfileEntry> expected{
        {QStringLiteral("sRGB"), second + QStringLiteral("/z.icm")},
        {QStringLiteral("Rec. 709"), first + QStringLiteral("/.hidden.icc")},
        {QStringLiteral("sRGB"), first + QStringLiteral("/A.ICM")},
        {QStringLiteral("Compatible with Adobe RGB (1998)"), first + QStringLiteral("/b.icc")},
        {QStringLiteral("ProPhoto RGB"), first + QStringLiteral("/sub/c.icc")},
    };
    // A file is kept only if it reads as an RGB profile of an allowed class; five of the ten files
    // written pass.
    const QList<TProfileEntry> listed = ListProfiles(folders, kAllProfileClasses);
    ASSERT_EQ(listed.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(listed[i].Description, expected[i].Description) << i;
        EXPECT_EQ(listed[i].FileName, expected[i].FileName) << i;
    }
    // The same call again gives the same list.
    EXPECT_EQ(ListProfiles(folders, kAllProfileClasses), listed);
    // Every *.icc / *.icm file is a candidate, whatever it holds.
    EXPECT_EQ(ProfileFiles({first}).size(), 8);
}

TEST_F(ProfileListTest, KeepsOnlyClassesThatPassTheMask) {
    const QString folder = Path(QStringLiteral("icc"));
    WriteAll(folder + QStringLiteral("/1-display.icc"), ReadAll(kColord + QStringLiteral("sRGB.icc")));
    // These are copies of the display profile with only the device class changed, so the class
    // alone decides which ones pass.
    WriteAll(folder + QStringLiteral("/2-printer.icc"),
             Patched(kColord + QStringLiteral("sRGB.icc"), 12, "prtr"));
    WriteAll(folder + QStringLiteral("/3-scanner.icc"),
             Patched(kColord + QStringLiteral("sRGB.icc"), 12, "scnr"));

    // Returns just the file names, in the order ListProfiles gives them.
    const auto files = [&](std::uint32_t mask) {
        QStringList names;
        for (const TProfileEntry& entry : ListProfiles({folder}, mask))
            names << QFileInfo(entry.FileName).fileName();
        return names;
    };
    EXPECT_EQ(files(kAllProfileClasses),
              (QStringList{QStringLiteral("1-display.icc"), QStringLiteral("2-printer.icc"),
                           QStringLiteral("3-scanner.icc")}));
    EXPECT_EQ(files(kClassOutput), QStringList{QStringLiteral("2-printer.icc")});
    EXPECT_EQ(files(kClassInput | kClassDisplay),
              (QStringList{QStringLiteral("1-display.icc"), QStringLiteral("3-scanner.icc")}));
    // A zero mask lets no class through.
    EXPECT_TRUE(files(0).isEmpty());
}

TEST_F(ProfileListTest, DescriptionsAreCutTo127Characters) {
    const std::string longText(200, 'x');
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_NE(profile, nullptr);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    // An sRGB profile made by the engine gets a 200-character ASCII description.
    ASSERT_TRUE(cmsMLUsetASCII(mlu, "en", "US", longText.c_str()));
    ASSERT_TRUE(cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu));
    const QString folder = Path(QStringLiteral("icc"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/long.icc"));
    ASSERT_TRUE(cmsSaveProfileToFile(profile, file.constData()));
    cmsMLUfree(mlu);
    cmsCloseProfile(profile);

    const QList<TProfileEntry> listed = ListProfiles({folder}, kAllProfileClasses);
    ASSERT_EQ(listed.size(), 1);
    // The description is cut to its first 127 characters.
    EXPECT_EQ(listed[0].Description, QString(127, QLatin1Char('x')));
}

TEST_F(ProfileListTest, StandardFoldersFollowTheXdgVariables) {
    const QString home = Path(QStringLiteral("home"));
    {
        const EnvGuard h("HOME", home);
        const EnvGuard dataHome("XDG_DATA_HOME", QStringLiteral("/data/home"));
        // The relative entry, the empty entry and the repeated /opt/a are dropped, and the
        // trailing slash of /opt/c/ is trimmed.
        const EnvGuard dataDirs("XDG_DATA_DIRS", QStringLiteral("/opt/a:relative/b::/opt/c/:/opt/a"));
        // The order is the data-home folder plus icc, then ~/.color/icc, then each data dir plus
        // color/icc.
        EXPECT_EQ(StandardProfileFolders(),
                  (QStringList{QStringLiteral("/data/home/icc"), home + QStringLiteral("/.color/icc"),
                               QStringLiteral("/opt/a/color/icc"), QStringLiteral("/opt/c/color/icc")}));
    }
    {
        const EnvGuard h("HOME", home);
        const EnvGuard dataHome("XDG_DATA_HOME", std::nullopt);
        // XDG_DATA_HOME is unset and XDG_DATA_DIRS set to an empty value; both then fall back to
        // defaults, under HOME for the first and /usr/local/share and /usr/share for the second.
        const EnvGuard dataDirs("XDG_DATA_DIRS", QString());
        EXPECT_EQ(StandardProfileFolders(), (QStringList{home + QStringLiteral("/.local/share/icc"),
                                                         home + QStringLiteral("/.color/icc"),
                                                         QStringLiteral("/usr/local/share/color/icc"),
                                                         QStringLiteral("/usr/share/color/icc")}));
    }
}

TEST_F(ProfileListTest, InstalledProfilesSearchTheStandardFolders) {
    const QString home = Path(QStringLiteral("home"));
    WriteAll(home + QStringLiteral("/.local/share/icc/mine.icc"),
             ReadAll(kColord + QStringLiteral("BetaRGB.icc")));
    WriteAll(home + QStringLiteral("/.color/icc/old.icm"), ReadAll(kColord + QStringLiteral("DonRGB4.icc")));
    WriteAll(Path(QStringLiteral("share/color/icc/sys/x.icc")),
             ReadAll(kColord + QStringLiteral("sRGB.icc")));
    // With XDG_DATA_HOME unset, the user folder becomes ~/.local/share/icc. The sRGB copy sits in
    // a subfolder of the data dir's color/icc folder, so it is found only by the recursive search.
    const EnvGuard h("HOME", home);
    const EnvGuard dataHome("XDG_DATA_HOME", std::nullopt);
    const EnvGuard dataDirs("XDG_DATA_DIRS", Path(QStringLiteral("share")));

    QStringList descriptions;
    for (const TProfileEntry& entry : InstalledProfiles(kAllProfileClasses))
        descriptions << entry.Description;
    // One description per folder, in folder order: data home, then ~/.color, then the data dir.
    EXPECT_EQ(descriptions,
              (QStringList{QStringLiteral("Beta RGB"), QStringLiteral("Don RGB 4"), QStringLiteral("sRGB")}));
}

} // namespace
