/*
 * Builds real trees in a temporary folder and checks what DeleteDirTree removes and what it
 * leaves. The trees cover read-only, unreadable, hidden and nested entries, links to outside
 * targets, and paths that are not folders, in both the path form and the parent-handle form. From
 * the calls, the first flag is resetAttributes, the second stopOnError, and the third decides
 * whether the root itself goes. Cases where an entry cannot be deleted need an unprivileged user,
 * so RunAsNobody forks and drops to nobody. Those tests skip when the process is not root or the
 * user is missing.
 */
#include "core/files/DeleteDirTree.h"
#include "core/files/FolderHandle.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Uses Qt's file name encoding, so the POSIX calls below see the same bytes that QFile and
// QTemporaryDir use.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// lstat-based: a dangling link exists too.
bool Exists(const QString& path) {
    struct stat info {};
    return ::lstat(Native(path).constData(), &info) == 0;
}

// Keeps only the permission and special bits. lstat reports a link's own mode, not its target's. A
// missing path gives 0, which never equals an expected mode.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    if (::lstat(Native(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Creates the folder at 0700, then sets the wanted mode with chmod, because mkdir's mode is masked
// by the umask while chmod's is not. That way modes such as 0555 or 0000 come out exact.
void MakeDir(const QString& path, mode_t mode = 0755) {
    ASSERT_EQ(::mkdir(Native(path).constData(), 0700), 0) << qPrintable(path) << ": " << std::strerror(errno);
    ASSERT_EQ(::chmod(Native(path).constData(), mode), 0) << qPrintable(path);
}

// The mode is applied only after writing and closing, so 0000 or 0444 files still get their
// content.
void MakeFile(const QString& path, mode_t mode = 0644) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write("print me\n");
    file.close();
    ASSERT_EQ(::chmod(Native(path).constData(), mode), 0) << qPrintable(path);
}

// The target need not exist, which the dangling-link case relies on.
void MakeLink(const QString& target, const QString& link) {
    ASSERT_EQ(::symlink(Native(target).constData(), Native(link).constData()), 0) << qPrintable(link);
}

// lchown changes the entry itself, so owning a link never hands its target to another user.
void Own(const QString& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(Native(path).constData(), uid, gid), 0)
        << qPrintable(path) << ": " << std::strerror(errno);
}

// Runs a call to DeleteDirTree as user nobody in a forked child. Root ignores permissions, so only an
// unprivileged user can show what happens when an entry cannot be deleted.
struct AsNobody {
    // Set only when the child exited with kExitTrue or kExitFalse; result means nothing otherwise.
    bool available = false;
    QString why; // why the step could not run as nobody
    bool result = false;
};

// 0 and 1 carry the step's boolean. 77 and 78 let the parent tell a failed privilege drop from an
// unreachable tree.
constexpr int kExitFalse = 0;
constexpr int kExitTrue = 1;
constexpr int kExitNoDrop = 77;
constexpr int kExitNoAccess = 78;

AsNobody RunAsNobody(const QString& tree, const std::function<bool()>& step) {
    AsNobody run;
    // Only root can switch to another uid, so without root the caller gets why and skips.
    if (::geteuid() != 0) {
        run.why = u"the tests do not run as root, so they cannot switch to user nobody"_s;
        return run;
    }
    const passwd* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr) {
        run.why = u"there is no user nobody"_s;
        return run;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QByteArray treePath = Native(tree);

    const pid_t child = ::fork();
    if (child < 0) {
        run.why = u"fork failed"_s;
        return run;
    }
    // The child leaves through _exit, which skips atexit handlers and static destructors, so the
    // child never runs the parent's gtest teardown.
    if (child == 0) {
        // setgroups and setgid need privilege, so they must come before setuid. If setuid(0) still
        // succeeds afterwards, root could be regained, and that counts as a failed drop too.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid ||
            ::setuid(0) == 0)
            ::_exit(kExitNoDrop);
        // A tree nobody cannot even reach would make every failure below meaningless.
        if (::access(treePath.constData(), R_OK | W_OK | X_OK) != 0)
            ::_exit(kExitNoAccess);
        ::_exit(step() ? kExitTrue : kExitFalse);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        run.why = u"waitpid failed"_s;
        return run;
    }
    // A crash or signal in the step is a test failure, not a skip.
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the step as nobody did not exit normally (status " << status << ")";
        run.why = u"the child crashed"_s;
        return run;
    }
    switch (WEXITSTATUS(status)) {
    case kExitTrue:
    case kExitFalse:
        run.available = true;
        run.result = WEXITSTATUS(status) == kExitTrue;
        return run;
    case kExitNoDrop:
        run.why = u"the child could not drop its privileges to nobody"_s;
        return run;
    // The fixture makes every tree reachable, so this is reported as a failure rather than a skip.
    case kExitNoAccess:
        ADD_FAILURE() << "the test tree is not reachable by nobody: " << qPrintable(tree);
        run.why = u"the tree is not reachable"_s;
        return run;
    default:
        ADD_FAILURE() << "unexpected exit code " << WEXITSTATUS(status);
        run.why = u"unexpected exit code"_s;
        return run;
    }
}

class DeleteDirTreeTest : public ::testing::Test {
protected:
    // QTemporaryDir creates its folder for its owner only, hence the chmod below.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // Reachable by everyone (for the steps run as nobody), writable by root only.
        ASSERT_EQ(::chmod(Native(m_tmp.path()).constData(), 0755), 0);
    }
    // Resolves rel under the temporary folder.
    QString At(const QString& rel) const { return m_tmp.filePath(rel); }

    QTemporaryDir m_tmp;
};

// When the tests are not root, the 0555 and 0000 folders can only be emptied after resetAttributes
// gives the owner its rights back. The fifo must be removed as a plain entry, without being
// opened.
TEST_F(DeleteDirTreeTest, DeletesReadOnlyHiddenAndNestedEntriesAndTheRoot) {
    const QString root = At(u"order"_s);
    MakeDir(root);
    MakeFile(root + u"/photo.jpg"_s, 0444);
    MakeFile(root + u"/.order.ini"_s, 0000);
    MakeDir(root + u"/a"_s);
    MakeDir(root + u"/a/b"_s, 0555);
    MakeFile(root + u"/a/b/deep.jpg"_s, 0444);
    MakeDir(root + u"/a/empty"_s, 0000);
    ASSERT_EQ(::mkfifo(Native(root + u"/a/pipe"_s).constData(), 0600), 0);

    EXPECT_TRUE(DeleteDirTree(root, true, true, true));
    EXPECT_FALSE(Exists(root));
}

// All flags are off: every entry below the root goes, but the root itself stays.
TEST_F(DeleteDirTreeTest, KeepsTheRootWhenAskedTo) {
    const QString root = At(u"order"_s);
    MakeDir(root);
    MakeFile(root + u"/photo.jpg"_s);
    MakeDir(root + u"/sub"_s);
    MakeFile(root + u"/sub/more.jpg"_s);

    EXPECT_TRUE(DeleteDirTree(root, false, false, false));
    EXPECT_TRUE(Exists(root));
    EXPECT_FALSE(Exists(root + u"/photo.jpg"_s));
    EXPECT_FALSE(Exists(root + u"/sub"_s));
}

// The hidden folders stay, so neither sub nor the root can be removed, and the call reports false
// even with stopOnError off. Visible files at every level still go.
TEST_F(DeleteDirTreeTest, LeavesHiddenFoldersAndTheFoldersAboveThem) {
    const QString root = At(u"order"_s);
    MakeDir(root);
    MakeFile(root + u"/photo.jpg"_s);
    MakeDir(root + u"/.git"_s);
    MakeFile(root + u"/.git/config"_s);
    MakeDir(root + u"/sub"_s);
    MakeFile(root + u"/sub/more.jpg"_s);
    MakeDir(root + u"/sub/.cache"_s);
    MakeFile(root + u"/sub/.cache/thumb.jpg"_s);
    MakeDir(root + u"/sub/.cache/deeper"_s);
    MakeFile(root + u"/sub/.cache/deeper/x.bin"_s);

    EXPECT_FALSE(DeleteDirTree(root, true, false, true));
    EXPECT_FALSE(Exists(root + u"/photo.jpg"_s));
    EXPECT_FALSE(Exists(root + u"/sub/more.jpg"_s));
    EXPECT_TRUE(Exists(root + u"/.git/config"_s));
    EXPECT_TRUE(Exists(root + u"/sub/.cache/thumb.jpg"_s));
    EXPECT_TRUE(Exists(root + u"/sub/.cache/deeper/x.bin"_s));
}

// Every link is removed as an entry; nothing behind one is deleted or has its mode changed. The
// modes of outside, keep.jpg, inner and single.jpg are all checked afterwards.
TEST_F(DeleteDirTreeTest, RemovesLinksButNeverWhatTheyPointTo) {
    const QString outside = At(u"outside"_s);
    MakeDir(outside);
    MakeFile(outside + u"/keep.jpg"_s, 0444);
    MakeDir(outside + u"/inner"_s, 0500);
    ASSERT_EQ(::chmod(Native(outside).constData(), 0555), 0);
    const QString outsideFile = At(u"single.jpg"_s);
    MakeFile(outsideFile, 0444);

    const QString root = At(u"order"_s);
    MakeDir(root);
    MakeLink(outside, root + u"/to-folder"_s);
    MakeLink(outside, root + u"/.hidden-to-folder"_s);
    MakeLink(outsideFile, root + u"/to-file"_s);
    // This link points at a path that was never created.
    MakeLink(At(u"nowhere"_s), root + u"/dangling"_s);
    MakeDir(root + u"/sub"_s);
    MakeLink(outside + u"/inner"_s, root + u"/sub/to-inner"_s);

    // resetAttributes on: a chmod through a link would show on the targets' modes.
    EXPECT_TRUE(DeleteDirTree(root, true, false, true));
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(Exists(outside + u"/keep.jpg"_s));
    EXPECT_TRUE(Exists(outside + u"/inner"_s));
    EXPECT_TRUE(Exists(outsideFile));
    EXPECT_EQ(ModeOf(outside), 0555u);
    EXPECT_EQ(ModeOf(outside + u"/keep.jpg"_s), 0444u);
    EXPECT_EQ(ModeOf(outside + u"/inner"_s), 0500u);
    EXPECT_EQ(ModeOf(outsideFile), 0444u);
}

// The paths are a missing name, a link to a folder, the same link with a trailing slash, a plain
// file and an empty string. Each must be refused, and nothing may change after any of them.
TEST_F(DeleteDirTreeTest, RefusesWhatIsNotAFolder) {
    const QString target = At(u"target"_s);
    MakeDir(target);
    MakeFile(target + u"/keep.jpg"_s);
    MakeLink(target, At(u"link"_s));
    MakeFile(At(u"plain.jpg"_s));

    const QString paths[] = {At(u"missing"_s), At(u"link"_s), At(u"link/"_s), At(u"plain.jpg"_s), QString()};
    for (const QString& path : paths) {
        EXPECT_FALSE(DeleteDirTree(path, true, false, true)) << qPrintable(path);
        EXPECT_TRUE(Exists(target + u"/keep.jpg"_s)) << qPrintable(path);
        EXPECT_TRUE(Exists(At(u"link"_s))) << qPrintable(path);
        EXPECT_TRUE(Exists(At(u"plain.jpg"_s))) << qPrintable(path);
        EXPECT_FALSE(Exists(At(u"missing"_s))) << qPrintable(path);
    }
}

// Through the parent's handle: a link on the path above the folder, or in the folder's place, leads
// nowhere; only plain names of real folders are emptied.
TEST_F(DeleteDirTreeTest, ThroughTheParentsHandleNoLinkLeadsOut) {
    const QString outside = At(u"outside"_s);
    MakeDir(outside);
    MakeDir(outside + u"/5"_s);
    MakeFile(outside + u"/5/keep.jpg"_s);
    const QString data = At(u"data"_s);
    MakeDir(data);
    MakeLink(outside, data + u"/Sent"_s);
    MakeDir(data + u"/Real"_s);
    MakeDir(data + u"/Real/5"_s);
    MakeFile(data + u"/Real/5/gone.jpg"_s);
    MakeLink(outside + u"/5"_s, data + u"/Real/6"_s);

    // The names refused through the handle are a link, a path through a link, "..", ".", an empty
    // name and a missing name. They are tried with the root kept and with the root deleted.
    const TFolderHandle parent = TFolderHandle::Open(data);
    const QString refused[] = {u"Sent"_s, u"Sent/5"_s, u".."_s, u"."_s, QString(), u"missing"_s};
    for (const QString& name : refused) {
        EXPECT_FALSE(DeleteDirTree(parent, name, true, false, true)) << qPrintable(name);
        EXPECT_FALSE(DeleteDirTree(parent, name, true, false, false)) << qPrintable(name);
        EXPECT_TRUE(Exists(outside + u"/5/keep.jpg"_s)) << qPrintable(name);
    }
    // Real is a real folder, so its handle is used to reach 5 and 6 by plain names.
    const TFolderHandle real = parent.OpenFolder(u"Real"_s);
    EXPECT_FALSE(DeleteDirTree(real, u"6"_s, true, false, true)); // a link in the folder's place
    EXPECT_TRUE(DeleteDirTree(real, u"5"_s, true, false, true));
    EXPECT_FALSE(Exists(data + u"/Real/5"_s));
    // The last flag is false, so Real itself stays. Only its contents go, among them the link 6,
    // while keep.jpg behind that link remains.
    EXPECT_TRUE(DeleteDirTree(parent, u"Real"_s, true, false, false));
    EXPECT_TRUE(Exists(data + u"/Real"_s));
    EXPECT_FALSE(Exists(data + u"/Real/6"_s)); // the link itself went
    EXPECT_TRUE(Exists(outside + u"/5/keep.jpg"_s));
}

// As nobody, in a folder nobody owns: folders nobody made read-only or unreadable for itself can only
// be emptied once resetAttributes gives the owner its rights back.
TEST_F(DeleteDirTreeTest, ResetAttributesRestoresTheOwnersRights) {
    const passwd* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "!!! NOT TESTED: there is no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;

    // Each pass gets its own base so the two runs do not share entries.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "resetAttributes" : "no resetAttributes");
        const QString base = At(reset ? u"with"_s : u"without"_s);
        const QString root = base + u"/order"_s;
        MakeDir(base);
        MakeDir(root);
        MakeFile(root + u"/photo.jpg"_s, 0444);
        MakeFile(root + u"/.order.ini"_s, 0000);
        MakeDir(root + u"/readonly"_s);
        MakeFile(root + u"/readonly/a.jpg"_s, 0444);
        MakeDir(root + u"/closed"_s);
        MakeFile(root + u"/closed/b.jpg"_s, 0600);
        // The whole tree, base included, is given to nobody. As owner, nobody may chmod every
        // entry, and because it owns base it may also remove root.
        for (const char16_t* rel :
             {u"", u"/order", u"/order/photo.jpg", u"/order/.order.ini", u"/order/readonly",
              u"/order/readonly/a.jpg", u"/order/closed", u"/order/closed/b.jpg"})
            Own(base + QString::fromUtf16(rel), uid, gid);
        // The modes are lowered only after root has filled these folders. Now nobody, their owner,
        // has shut itself out until it restores its own rights.
        ASSERT_EQ(::chmod(Native(root + u"/readonly"_s).constData(), 0500), 0);
        ASSERT_EQ(::chmod(Native(root + u"/closed"_s).constData(), 0000), 0);

        const AsNobody run = RunAsNobody(root, [&] { return DeleteDirTree(root, reset, false, true); });
        if (!run.available)
            GTEST_SKIP() << "!!! NOT TESTED: " << qPrintable(run.why)
                         << " - the cannot-delete paths are unchecked";

        // Without reset, the locked folders keep their files, so the root cannot go and the call
        // fails.
        EXPECT_EQ(run.result, reset);
        EXPECT_EQ(Exists(root), !reset);
        // Plain files in a folder nobody may write go either way.
        EXPECT_FALSE(Exists(root + u"/photo.jpg"_s));
        EXPECT_FALSE(Exists(root + u"/.order.ini"_s));
        EXPECT_EQ(Exists(root + u"/readonly/a.jpg"_s), !reset);
        EXPECT_EQ(Exists(root + u"/closed/b.jpg"_s), !reset);
    }
}

// As nobody: each of three folders holds a file nobody may delete and a root-owned folder whose file
// nobody may not. The first folder entered fails, so stopping there leaves the other two untouched.
TEST_F(DeleteDirTreeTest, StopOnErrorEndsAtTheFirstFailure) {
    // Each locked folder and its file are left to root, and 0755 on locked lets nobody read it but
    // not delete theirs.jpg.
    const passwd* const nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "!!! NOT TESTED: there is no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QString folders[] = {u"/d1"_s, u"/d2"_s, u"/d3"_s};

    struct Case {
        bool stopOnError;
        int minFilesLeft;
        int maxFilesLeft;
    };
    // Carrying on removes every mine.jpg. Stopping ends in the first folder entered, and whether
    // its mine.jpg had already gone depends on the order entries are read, hence 2 to 3.
    for (const Case c : {Case{false, 0, 0}, Case{true, 2, 3}}) {
        SCOPED_TRACE(c.stopOnError ? "stopOnError" : "carry on");
        const QString base = At(c.stopOnError ? u"stop"_s : u"carry"_s);
        const QString root = base + u"/order"_s;
        MakeDir(base);
        MakeDir(root);
        Own(base, uid, gid);
        Own(root, uid, gid);
        for (const QString& d : folders) {
            MakeDir(root + d);
            MakeFile(root + d + u"/mine.jpg"_s);
            Own(root + d, uid, gid);
            Own(root + d + u"/mine.jpg"_s, uid, gid);
            MakeDir(root + d + u"/locked"_s, 0755);
            MakeFile(root + d + u"/locked/theirs.jpg"_s);
        }

        const AsNobody run =
            RunAsNobody(root, [&] { return DeleteDirTree(root, true, c.stopOnError, true); });
        if (!run.available)
            GTEST_SKIP() << "!!! NOT TESTED: " << qPrintable(run.why)
                         << " - the cannot-delete paths are unchecked";

        // No locked file can go, so the call always fails and the root always stays.
        EXPECT_FALSE(run.result);
        EXPECT_TRUE(Exists(root));
        int filesLeft = 0;
        for (const QString& d : folders) {
            EXPECT_TRUE(Exists(root + d + u"/locked/theirs.jpg"_s)) << qPrintable(d);
            // locked belongs to root, so nobody cannot change its mode even with resetAttributes
            // on.
            EXPECT_EQ(ModeOf(root + d + u"/locked"_s), 0755u) << qPrintable(d);
            filesLeft += Exists(root + d + u"/mine.jpg"_s) ? 1 : 0;
        }
        EXPECT_GE(filesLeft, c.minFilesLeft);
        EXPECT_LE(filesLeft, c.maxFilesLeft);
    }
}

} // namespace
