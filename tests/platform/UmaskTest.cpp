// The process-wide umask belongs to every thread: a write must learn the mode
// of a new file without changing it even for a moment, or another thread's
// file made in that moment gets the wrong mode.

#include "platform/ReplaceFileContents.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

std::atomic<int> g_umaskChanges{0};

} // namespace

// Stands in for the C library's umask in this program (the platform library
// is linked in statically, so its calls land here) and counts every change.
extern "C" mode_t umask(mode_t mask)
{
    const mode_t previous = static_cast<mode_t>(::syscall(SYS_umask, mask));
    if (previous != mask)
        ++g_umaskChanges;
    return previous;
}

namespace
{

TEST(ReplaceFileContentsUmask, ANewFileTakesTheUmaskWhichIsNeverChanged)
{
    struct Case
    {
        mode_t mask;
        mode_t mode;
    };
    const Case cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        TempDir folder;
        const mode_t previous = ::umask(c.mask);
        g_umaskChanges = 0;
        wxString error;
        const std::string bytes = "fresh";
        const wxString path = folder.File(wxT("new.jpg"));
        EXPECT_TRUE(ReplaceFileContents(path, bytes.data(), bytes.size(), error)) << error;
        EXPECT_EQ(g_umaskChanges, 0);
        ::umask(previous);
        struct stat info;
        ASSERT_EQ(::stat(std::string(path.fn_str()).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << (info.st_mode & 07777);
        EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"new.jpg"});
    }
}

} // namespace
