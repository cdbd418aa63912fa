#pragma once

#include "cli/RunFilesHere.h"
#include "cli/WorkerMessages.h"

#include <functional>
#include <vector>

/// The environment variable through which a -j parent tells its children
/// its process id: a process whose parent is the one named is a worker, and
/// a worker never starts workers of its own, whatever its arguments say.
extern const char kWorkerParentVariable[];

/// Runs tasks in `workers` child processes, each this program again in its
/// worker mode with `arguments` (the worker argument first). A worker is
/// given one task at a time, in input order, as soon as it has finished its
/// last: one large file holds up only its own worker. Child processes
/// rather than threads: the metadata library, the toolkit's per-thread log
/// and its global log level are not made for parallel jobs in one process,
/// and a child that crashes takes only its own file.
///
/// The listener hears of files as children report them (not in input
/// order). idle is called about twice a second. A stop signal is passed on
/// to every child. A task no child reported on (its child could not start,
/// died or ended early) is finished as NotWritten with the reason and one
/// message line naming the file, or as Stopped after a stop signal.
void RunWorkerPool(const std::vector<WorkerTask>& tasks, int workers,
                   const std::vector<std::string>& arguments, const FileListener& listener,
                   const std::function<void()>& idle);
