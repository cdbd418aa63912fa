#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// What one run of the built pixmora-resize did.
struct ProgramRun
{
    /// The exit status, or 128 + the signal that ended it.
    int status = -1;
    std::string out;
    std::string err;
};

/// How the program is started, beyond its arguments.
struct ProgramSetup
{
    /// Standard streams it starts without; a closed one is not captured.
    bool closeInput = false;
    bool closeOutput = false;
    bool closeError = false;
    /// Non-empty: standard input reads this file instead of /dev/null.
    std::string inputPath;
    /// Above 0: the program runs as LimitedUser() under an RLIMIT_NPROC of
    /// the threads that user has now plus this many, in a process group of
    /// its own, which is killed when the program ends or after a minute, so
    /// that no process it started outlives the run.
    int moreThreads = 0;
    /// Empty: the test's own.
    std::string workingFolder;
    /// Added to its environment, each NAME=VALUE.
    std::vector<std::string> environment;
};

/// Runs pixmora-resize with arguments and without a display; stdout and
/// stderr go to files, so neither is a terminal.
ProgramRun RunResize(const std::vector<std::string>& arguments,
                     const ProgramSetup& setup = ProgramSetup());

/// The user a process limit binds: this one, or nobody when the tests run
/// as root (whom RLIMIT_NPROC does not bind).
uid_t LimitedUser();

/// Gives path and everything under it to LimitedUser(), so that a program
/// run as that user can write there.
bool HandOverToLimitedUser(const std::string& path);

/// Starts pixmora-resize without waiting for it; stderr goes to errPath.
pid_t StartResize(const std::vector<std::string>& arguments, const std::string& errPath);

/// Waits for pid; its exit status, or 128 + the signal that ended it.
int WaitForExit(pid_t pid);

/// Runs pixmora-resize with its stderr (and stdout) on a pseudo-terminal
/// and returns everything written there.
ProgramRun RunResizeOnTerminal(const std::vector<std::string>& arguments);
