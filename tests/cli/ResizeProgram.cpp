/*
 * Runs the built resize program as a child process for tests and reports what it did as a
 * ProgramRun. RunResize captures stdout and stderr in temporary files, StartResize returns at once
 * with stderr in a file, and RunResizeOnTerminal reads the program's output from a
 * pseudo-terminal. Each builds its argument and environment lists as ExecList objects before
 * forking, so the child only opens files, duplicates descriptors, changes identity and limits, and
 * calls execve or _exit. With moreThreads above 0, the child gets its own process group, becomes
 * LimitedUser() when running as root, and runs under a process limit. After it ends, the rest of
 * its group is killed.
 */
#include "tests/cli/ResizeProgram.h"

#include "tests/cli/ProcessTable.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <pty.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

/// The program's words or environment, with the pointers exec takes; made
/// before a fork, since the child may only make async-signal-safe calls.
class ExecList
{
public:
    explicit ExecList(std::vector<std::string> entries) : m_entries(std::move(entries))
    {
        // Each pointer points into a string held in m_entries, which is never resized afterwards.
        // Copying is deleted, and with it the implicit move, so the pointers cannot outlive their
        // strings.
        for (std::string& entry : m_entries)
            m_pointers.push_back(&entry[0]);
        // execve needs both arrays to end with a null pointer.
        m_pointers.push_back(nullptr);
    }
    ExecList(const ExecList&) = delete;
    ExecList& operator=(const ExecList&) = delete;

    char* const* Get() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_entries;
    std::vector<char*> m_pointers;
};

std::vector<std::string> Words(const std::vector<std::string>& arguments)
{
    // The first word is both argv[0] and the path execve runs, so no PATH search happens.
    std::vector<std::string> words = {PIXMORA_RESIZE_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

/// The test's environment without a display, and extra.
std::vector<std::string> Environment(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> entries;
    // environ may be null, which gives an empty list before extra.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 &&
            std::strncmp(*entry, "WAYLAND_DISPLAY=", 16) != 0)
            entries.push_back(*entry);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// execve returns only on failure, and the child then exits with 127. _exit skips atexit handlers
// and stdio buffers the child shares with the test process through the fork.
[[noreturn]] void Exec(const ExecList& words, const ExecList& environment)
{
    ::execve(words.Get()[0], words.Get(), environment.Get());
    ::_exit(127);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string TemporaryPath(const char* what)
{
    // mkstemp fills in the XXXXXX and creates the file, so the child can open it without O_CREAT.
    std::string path = std::string("/tmp/pixmora-resize-test-") + what + "-XXXXXX";
    const int fd = ::mkstemp(&path[0]);
    if (fd >= 0)
        ::close(fd);
    return path;
}

gid_t GroupOf(uid_t user)
{
    const passwd* entry = ::getpwuid(user);
    // With no passwd entry, the group id is taken equal to the user id.
    return entry ? entry->pw_gid : static_cast<gid_t>(user);
}

/// Waits for a group leader; once it has ended, and before it is reaped
/// (so that its id cannot be taken by another group), kills what is left of
/// its group. Kills the whole group after timeout.
int WaitForGroup(pid_t leader, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false;
    for (;;)
    {
        siginfo_t info{};
        // WNOWAIT leaves the leader unreaped, which keeps its pid and group id reserved while the
        // group is killed. The loop polls every 5 ms.
        if (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
        {
            if (info.si_pid == leader)
                break;
        }
        else if (errno != EINTR)
            break;
        // The group is killed only once on timeout; the loop still waits for the leader to end.
        if (!killed && std::chrono::steady_clock::now() > deadline)
        {
            ::kill(-leader, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(-leader, SIGKILL);
    return WaitForExit(leader);
}

// This is global because an nftw callback takes no user data.
uid_t g_handOverUser;

int HandOverEntry(const char* path, const struct stat*, int, FTW*)
{
    // lchown changes a symlink itself, matching FTW_PHYS, which does not follow links. A nonzero
    // result stops the walk.
    return ::lchown(path, g_handOverUser, GroupOf(g_handOverUser));
}

} // namespace

uid_t LimitedUser()
{
    if (::getuid() != 0)
        return ::getuid();
    const passwd* nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

bool HandOverToLimitedUser(const std::string& path)
{
    if (::getuid() != 0)
        return true;
    g_handOverUser = LimitedUser();
    // Here 16 is the most descriptors nftw may hold open at once.
    return ::nftw(path.c_str(), &HandOverEntry, 16, FTW_PHYS) == 0;
}

int WaitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // For example, a run ended by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

pid_t StartResize(const std::vector<std::string>& arguments, const std::string& errPath)
{
    const ExecList words(Words(arguments));
    const ExecList environment(Environment());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int none = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(none, 0);
        ::dup2(none, 1);
        ::dup2(err, 2);
        Exec(words, environment);
    }
    return pid;
}

ProgramRun RunResize(const std::vector<std::string>& arguments, const ProgramSetup& setup)
{
    const std::string outPath = TemporaryPath("out");
    const std::string errPath = TemporaryPath("err");
    const ExecList words(Words(arguments));
    const ExecList environment(Environment(setup.environment));
    const bool limited = setup.moreThreads > 0;
    const uid_t user = LimitedUser();
    const gid_t group = GroupOf(user);
    const rlim_t threads =
        limited ? static_cast<rlim_t>(ThreadsOfUser(user) + setup.moreThreads) : RLIM_INFINITY;
    const char* inputPath = setup.inputPath.empty() ? "/dev/null" : setup.inputPath.c_str();
    ProgramRun run;
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        if (limited)
            ::setpgid(0, 0);
        if (!setup.workingFolder.empty() && ::chdir(setup.workingFolder.c_str()) != 0)
            ::_exit(126);
        // The dup2 copies do not carry O_CLOEXEC, so descriptors 0 to 2 survive exec while the
        // originals close.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        const int none = ::open(inputPath, O_RDONLY | O_CLOEXEC);
        ::dup2(none, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (setup.closeInput)
            ::close(0);
        if (setup.closeOutput)
            ::close(1);
        if (setup.closeError)
            ::close(2);
        if (limited)
        {
            const rlimit limit = {threads, threads};
            // setgroups and setgid must come before setuid, since they fail once root is given up.
            if ((::getuid() == 0 &&
                 (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)) ||
                ::setrlimit(RLIMIT_NPROC, &limit) != 0)
                ::_exit(126);
        }
        Exec(words, environment);
    }
    if (limited)
    {
        // As the child does: whichever comes first, the group exists before
        // the program can start anything.
        ::setpgid(pid, pid);
        run.status = WaitForGroup(pid, std::chrono::seconds(60));
    }
    else
        run.status = WaitForExit(pid);
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

ProgramRun RunResizeOnTerminal(const std::vector<std::string>& arguments)
{
    const ExecList words(Words(arguments));
    const ExecList environment(Environment());
    int terminal = -1;
    // forkpty puts the child in a new session with the terminal as its stdin, stdout and stderr.
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0)
        Exec(words, environment);
    ProgramRun run;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0)
            run.err.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the child has closed its side
    }
    ::close(terminal);
    run.status = WaitForExit(pid);
    return run;
}
