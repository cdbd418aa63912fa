#pragma once

#include "cli/FileOutcome.h"
#include "cli/ResizeOptions.h"
#include "cli/WorkerMessages.h"

#include <cstddef>
#include <functional>
#include <vector>

class ConsoleLog;

/// What RunFilesHere tells its caller as each file starts and is done;
/// indexes are the tasks'.
struct FileListener
{
    std::function<void(std::size_t index)> started;
    std::function<void(std::size_t index, const FileOutcome& outcome)> finished;
};

/// Resizes tasks in their order through the batch driver, in this process,
/// until they are done or a stop signal came. log's kept lines (a -j
/// child's) go with each file's outcome.
void RunFilesHere(const std::vector<WorkerTask>& tasks, const ResizeOptions& options,
                  ConsoleLog& log, const FileListener& listener);
