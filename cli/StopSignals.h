#pragma once

#include <functional>

/// SIGINT and SIGTERM only set a flag: the engine sees it at its next block
/// of rows, the batch after the file in hand. A write in progress is never
/// cut short, so no output is half-written and no temporary is left.
void InstallStopSignals();

/// True once SIGINT or SIGTERM has arrived.
bool StopRequested();

/// What ends a stopped run at once: it says what the run has to say (the
/// report, the summary) and gives the exit status. Set for the life of the
/// object; none outside it.
class StopFinisher
{
public:
    explicit StopFinisher(std::function<int()> finish);
    ~StopFinisher();
    StopFinisher(const StopFinisher&) = delete;
    StopFinisher& operator=(const StopFinisher&) = delete;
};

/// Once a stop is requested, at a point where no output is being written:
/// runs the finisher and ends the process with its status, leaving the
/// threads still winding down and the large buffers they would free to the
/// process's exit (freeing and joining them took seconds). Returns when no
/// stop is requested or no finisher is set.
void EndRunIfStopped();
