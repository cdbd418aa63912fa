#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What /proc says about running processes, for tests that watch the
// processes a program starts.

/// The processes whose parent is parent.
std::vector<pid_t> ChildrenOf(pid_t parent);

/// When pid started, in clock ticks since boot; 0 once it is gone.
unsigned long long StartTimeOf(pid_t pid);

/// The words pid was started (or last exec'd) with.
std::vector<std::string> CommandLineOf(pid_t pid);

/// True while pid has a handler for signal.
bool CatchesSignal(pid_t pid, int signal);

/// The threads of every process whose real user is uid: what RLIMIT_NPROC
/// counts.
int ThreadsOfUser(uid_t uid);
