// Writes into folders where others have left things: files named like our
// temporaries but not made by us, real leftovers of killed writers, links
// planted by another user in a shared sticky folder, and output names at the
// file system's name limit. Nothing but the intended output may change.

#include "platform/ReplaceFileContents.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// fn_str gives the bytes the toolkit uses for file names, which is what the POSIX calls below
// need.
std::string Narrow(const wxString& path)
{
    return std::string(path.fn_str());
}

// A plain "/" join with no normalisation, used for POSIX paths inside a test folder.
std::string Join(const wxString& folder, const std::string& name)
{
    return Narrow(folder) + "/" + name;
}

// The reason is copied out whether or not the write succeeded, so callers can stream it next to a
// failed expectation.
bool Replace(const wxString& path, const std::string& bytes, wxString* error = nullptr)
{
    wxString reason;
    const bool ok = ReplaceFileContents(path, bytes.data(), bytes.size(), reason);
    if (error)
        *error = reason;
    return ok;
}

/// Another user for the tests to plant things as: nobody, when this process
/// may act for it.
struct OtherUser
{
    // uid and gid are meaningful only when whyNot is empty.
    uid_t uid = 0;
    gid_t gid = 0;
    std::string whyNot;
};

// Only root can give a file to another user or switch to that user, so tests that need this are
// skipped otherwise.
OtherUser FindOtherUser()
{
    OtherUser user;
    const passwd* entry = ::getpwnam("nobody");
    if (!entry)
        user.whyNot = "there is no user nobody on this machine";
    else if (::geteuid() != 0)
        user.whyNot = "needs root to give a file or link to the user nobody";
    else
    {
        user.uid = entry->pw_uid;
        user.gid = entry->pw_gid;
    }
    return user;
}

// Declares a const OtherUser under the given name; GTEST_SKIP returns from the test body when no
// such user is available.
#define REQUIRE_OTHER_USER(user)                                                                   \
    const OtherUser user = FindOtherUser();                                                        \
    if (!user.whyNot.empty())                                                                      \
    GTEST_SKIP() << user.whyNot

/// Everything a write could have changed in a folder: each entry's kind,
/// mode, owner, link count and content (or link target).
std::map<std::string, std::string> Snapshot(const wxString& folder)
{
    // lstat describes a link itself rather than its target. An entry that vanishes between listing
    // and lstat is skipped. The octal mode includes the file-type bits. The link count catches a
    // hard link being added or broken.
    std::map<std::string, std::string> entries;
    for (const std::string& name : FolderEntries(folder))
    {
        const std::string path = Join(folder, name);
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            continue;
        std::ostringstream description;
        description << std::oct << info.st_mode << std::dec << " uid " << info.st_uid << " links "
                    << info.st_nlink << ": ";
        if (S_ISLNK(info.st_mode))
        {
            char target[4096];
            // readlink does not NUL-terminate, so only length bytes are used; -1 on error gives an
            // empty target.
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
            description << "-> " << std::string(target, length > 0 ? length : 0);
        }
        else if (S_ISREG(info.st_mode))
            description << ReadFileBytes(wxString::FromUTF8(path.c_str()));
        entries[name] = description.str();
    }
    return entries;
}

/// Runs a real writer of output in a child process (as user when given)
/// and kills it part-way through its write, before its rename, by a file
/// size limit; returns the name of the temporary it left in the output's
/// folder, or an empty string when it left none.
std::string LeaveLeftover(const wxString& folder, const std::string& outputName,
                          const OtherUser* user = nullptr)
{
    // The listing taken before the write is how the new temporary is told apart from older
    // entries.
    const std::vector<std::string> before = FolderEntries(folder);
    const pid_t child = ::fork();
    if (child < 0)
        return std::string();
    if (child == 0)
    {
        // The gid is dropped first because, once the uid is dropped, the process could no longer
        // change its gid.
        if (user && (::setresgid(user->gid, user->gid, user->gid) != 0 ||
                     ::setresuid(user->uid, user->uid, user->uid) != 0))
            ::_exit(2);
        // With the default action, writing past the size limit kills the process with SIGXFSZ
        // instead of returning an error. The core limit of 0 keeps that death from writing a core
        // file.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore = {0, 0};
        // A 64 KiB write is 16 times the 4096-byte limit, so the writer dies mid-write before it
        // can rename.
        const rlimit small = {4096, 4096};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &small) != 0)
            ::_exit(2);
        const std::string bytes(64 * 1024, 'h');
        Replace(wxString::FromUTF8(Join(folder, outputName).c_str()), bytes);
        ::_exit(1);
    }
    // Any outcome other than death by SIGXFSZ, including the child's _exit(1) after a completed
    // write, counts as no leftover.
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status) ||
        WTERMSIG(status) != SIGXFSZ)
        return std::string();
    // The first name absent from the earlier listing is taken as the leftover.
    for (const std::string& name : FolderEntries(folder))
    {
        if (std::find(before.begin(), before.end(), name) == before.end())
            return name;
    }
    return std::string();
}

// wxString::FromUTF8 gives an empty string for invalid UTF-8, so a non-empty result means the text
// was valid; empty text counts as valid.
bool IsValidUtf8(const std::string& text)
{
    return text.empty() || !wxString::FromUTF8(text.data(), text.size()).empty();
}

/// A hostile or stale entry set up in folder (with a sibling folder
/// elsewhere); returns the names the next write must remove.
using Setup =
    std::function<std::vector<std::string>(const wxString& folder, const wxString& elsewhere)>;

// setup returns the names the next write is expected to remove; an empty list means every planted
// entry must survive.
struct SweepCase
{
    const char* name;
    Setup setup;
};

// When a user is given, the folder is opened to everyone before setup. After setup, the folder
// minus the swept names is the expected state. A single write of new.jpg must then leave the
// folder equal to that state plus new.jpg, and leave the sibling folder unchanged.
void ExpectOnlyTheOutputAndTheSweepChange(const SweepCase& c, const OtherUser* user = nullptr)
{
    SCOPED_TRACE(c.name);
    TempDir folder, elsewhere;
    if (user)
    {
        // 0777 lets the other user's child process create its temporary here.
        ASSERT_EQ(::chmod(Narrow(folder.Path()).c_str(), 0777), 0);
    }
    const std::vector<std::string> swept = c.setup(folder.Path(), elsewhere.Path());
    // An ASSERT inside a setup lambda returns only from the lambda, so its fatal failure is
    // checked here.
    if (::testing::Test::HasFatalFailure())
        return;
    std::map<std::string, std::string> expected = Snapshot(folder.Path());
    for (const std::string& name : swept)
        EXPECT_EQ(expected.erase(name), 1u) << name << " was not there to be swept";
    const std::map<std::string, std::string> expectedElsewhere = Snapshot(elsewhere.Path());

    const wxString output = folder.File(wxT("new.jpg"));
    EXPECT_TRUE(Replace(output, "new"));
    EXPECT_EQ(ReadFileBytes(output), "new");
    std::map<std::string, std::string> after = Snapshot(folder.Path());
    after.erase("new.jpg");
    EXPECT_EQ(after, expected);
    EXPECT_EQ(Snapshot(elsewhere.Path()), expectedElsewhere);
}

TEST(HostileFolder, OnlyOurOwnDeadWritersTemporariesAreSwept)
{
    // Built from two-byte characters, so a temporary named after it must keep within 255 bytes
    // without splitting a character, as checked below.
    const std::string longUtf8 = "x" +
                                 []
    {
        std::string s;
        while (s.size() + 2 + 4 <= 250)
            s += "\xC3\xA9"; // é
        return s;
    }() + ".jpg";

    const SweepCase cases[] = {
        {"a dead writer's leftover",
         [](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             const std::string leftover = LeaveLeftover(folder, "photo.jpg");
             EXPECT_FALSE(leftover.empty());
             return {leftover};
         }},
        {"a dead writer's leftover for a 250-byte UTF-8 name",
         [&longUtf8](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             const std::string leftover = LeaveLeftover(folder, longUtf8);
             EXPECT_FALSE(leftover.empty());
             EXPECT_LE(leftover.size(), 255u);
             EXPECT_TRUE(IsValidUtf8(leftover)) << leftover;
             return {leftover};
         }},
        {"a user's file named like ours",
         [](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             // Only the name resembles a temporary; it was not left by a writer, so it must
             // survive.
             EXPECT_TRUE(WriteFileBytes(folder + wxT("/.notes.pixmora-backup"), "my notes"));
             return {};
         }},
        {"a user's file named like ours, mode 0600 or 0000",
         [](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             // Restrictive modes on files that merely look like temporaries must not lead to their
             // removal.
             for (const char* name : {".notes.pixmora-backup", ".diary.pixmora-000000"})
             {
                 EXPECT_TRUE(WriteFileBytes(folder + wxT("/") + name, "private"));
             }
             EXPECT_EQ(::chmod(Join(folder, ".notes.pixmora-backup").c_str(), 0600), 0);
             EXPECT_EQ(::chmod(Join(folder, ".diary.pixmora-000000").c_str(), 0), 0);
             return {};
         }},
        {"a dead writer's leftover with a second name",
         [](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             const std::string leftover = LeaveLeftover(folder, "photo.jpg");
             EXPECT_FALSE(leftover.empty());
             // A second hard link raises the leftover's link count to 2, and a leftover with
             // another name must be kept.
             EXPECT_EQ(::link(Join(folder, leftover).c_str(), Join(folder, "kept.jpg").c_str()), 0);
             return {};
         }},
        {"a link named like ours to a dead writer's leftover elsewhere",
         [](const wxString& folder, const wxString& elsewhere) -> std::vector<std::string>
         {
             const std::string leftover = LeaveLeftover(elsewhere, "photo.jpg");
             EXPECT_FALSE(leftover.empty());
             // The link itself has a temporary-like name but points elsewhere; neither the link
             // nor its target in the other folder may be removed.
             EXPECT_EQ(::symlink(Join(elsewhere, leftover).c_str(),
                                 Join(folder, ".photo.jpg.pixmora-LiNk00").c_str()),
                       0);
             return {};
         }},
    };
    for (const SweepCase& c : cases)
        ExpectOnlyTheOutputAndTheSweepChange(c);
}

TEST(HostileFolder, AnotherUsersTemporariesSurviveRootsSweep)
{
    // Both cases need root to act as, or give files to, another user.
    REQUIRE_OTHER_USER(user);
    const SweepCase cases[] = {
        {"another user's dead writer's leftover beside root's",
         [&user](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             // Root's first: its writer's own sweep must not hide the fault.
             const std::string mine = LeaveLeftover(folder, "mine.jpg");
             // A leftover owned by the other user must survive root's sweep, while root's own
             // leftover is removed.
             const std::string theirs = LeaveLeftover(folder, "theirs.jpg", &user);
             EXPECT_FALSE(theirs.empty());
             EXPECT_FALSE(mine.empty());
             return {mine};
         }},
        {"root's leftover given to another user",
         [&user](const wxString& folder, const wxString&) -> std::vector<std::string>
         {
             const std::string leftover = LeaveLeftover(folder, "photo.jpg");
             EXPECT_FALSE(leftover.empty());
             // Root's leftover changed to another owner is no longer swept.
             EXPECT_EQ(::lchown(Join(folder, leftover).c_str(), user.uid, user.gid), 0);
             return {};
         }},
    };
    for (const SweepCase& c : cases)
        ExpectOnlyTheOutputAndTheSweepChange(c, &user);
}

TEST(HostileFolder, LinksInASharedStickyFolderAreFollowedOnlyWhenTrusted)
{
    REQUIRE_OTHER_USER(user);
    struct Case
    {
        const char* name;
        bool linkIsTheirs;
        bool folderIsTheirs;
        bool throughOwnLinkFirst;
        const char* target; // in the private folder
        bool followed;
    };
    // A link is followed only when the writing process or the shared folder's owner owns it. In a
    // chain of links, another user's link at any step stops the write.
    const Case cases[] = {
        {"another user's link to a private file", true, false, false, "text.txt", false},
        {"another user's dangling link into a private folder", true, false, false, "new.jpg",
         false},
        {"own link to another user's link", true, false, true, "text.txt", false},
        {"own link to a private file", false, false, false, "text.txt", true},
        {"own dangling link into a private folder", false, false, false, "new.jpg", true},
        {"the folder owner's link", true, true, false, "text.txt", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir top;
        const wxString shared = top.File(wxT("shared"));
        const wxString secret = top.File(wxT("private"));
        ASSERT_TRUE(wxFileName::Mkdir(shared));
        ASSERT_TRUE(wxFileName::Mkdir(secret));
        // 01777 makes the shared folder world-writable and sticky; 0700 keeps the other folder to
        // root.
        ASSERT_EQ(::chmod(Narrow(shared).c_str(), 01777), 0);
        ASSERT_EQ(::chmod(Narrow(secret).c_str(), 0700), 0);
        if (c.folderIsTheirs)
        {
            ASSERT_EQ(::chown(Narrow(shared).c_str(), user.uid, user.gid), 0);
        }
        ASSERT_TRUE(WriteFileBytes(secret + wxT("/text.txt"), "root's text"));

        const std::string target = Join(secret, c.target);
        const std::string planted = Join(shared, "planted.jpg");
        // Root creates every link, and lchown then gives it to the other user where the case
        // requires.
        ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
        if (c.linkIsTheirs)
        {
            ASSERT_EQ(::lchown(planted.c_str(), user.uid, user.gid), 0);
        }
        std::string output = planted;
        if (c.throughOwnLinkFirst)
        {
            output = Join(shared, "mine.jpg");
            // The relative target resolves inside the shared folder, so this link leads to the
            // planted one.
            ASSERT_EQ(::symlink("planted.jpg", output.c_str()), 0);
        }
        std::map<std::string, std::string> expectedShared = Snapshot(shared);
        std::map<std::string, std::string> expectedSecret = Snapshot(secret);

        wxString error;
        EXPECT_EQ(Replace(wxString::FromUTF8(output.c_str()), "new", &error), c.followed) << error;
        if (c.followed)
        {
            EXPECT_EQ(ReadFileBytes(wxString::FromUTF8(target.c_str())), "new");
            // For the dangling case, new.jpg was not there before, so nothing is erased from the
            // expectation, while the check on after requires it to exist now.
            EXPECT_EQ(expectedSecret.erase(c.target),
                      c.target == std::string("text.txt") ? 1u : 0u);
            std::map<std::string, std::string> after = Snapshot(secret);
            EXPECT_EQ(after.erase(c.target), 1u);
            EXPECT_EQ(after, expectedSecret);
        }
        else
        {
            // A refused write must report exactly this reason and leave the private folder
            // untouched.
            EXPECT_EQ(error, wxT("it is a symbolic link owned by another user"));
            EXPECT_EQ(Snapshot(secret), expectedSecret);
        }
        // In both outcomes the shared folder, its links included, must stay as it was; the link is
        // never replaced by a file.
        EXPECT_EQ(Snapshot(shared), expectedShared);
    }
}

TEST(HostileFolder, NamesUpToTheLimitAreWrittenAndLeaveNoTemporary)
{
    const auto name = [](const std::string& lead, const std::string& unit, std::size_t length)
    {
        std::string text = lead;
        // Whole units are added while they still fit before ".jpg", then 'x' pads to the exact
        // length. For three-byte units at 251, the units stop at 246 bytes, one 'x' is added, and
        // 246 + 1 + 4 = 251.
        while (text.size() + unit.size() + 4 <= length)
            text += unit;
        return text + std::string(length - 4 - text.size(), 'x') + ".jpg";
    };
    struct Case
    {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"ASCII, 240 bytes", name("", "a", 240)},
        {"ASCII, 255 bytes", name("", "a", 255)},
        {"two-byte characters, 255 bytes", name("", "\xC3\xA9", 255)},
        {"two-byte characters shifted by one, 254 bytes", name("b", "\xC3\xA9", 254)},
        {"three-byte characters, 251 bytes", name("", "\xE2\x82\xAC", 251)},
        {"four-byte characters, 255 bytes", name("cd", "\xF0\x9F\x93\xB7", 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(IsValidUtf8(c.name));
        TempDir folder;
        const wxString path = wxString::FromUTF8(Join(folder.Path(), c.name).c_str());
        // The first write creates the file and the second replaces it; after each, the folder must
        // hold only the output name, so no temporary may remain.
        for (const char* bytes : {"first", "second"})
        {
            wxString error;
            EXPECT_TRUE(Replace(path, bytes, &error)) << error;
            EXPECT_EQ(ReadFileBytes(path), bytes);
            EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{c.name});
        }
    }
}

} // namespace
