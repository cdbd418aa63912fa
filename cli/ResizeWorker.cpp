#include "cli/ResizeWorker.h"

#include "cli/ConsoleLog.h"
#include "cli/RunFilesHere.h"
#include "cli/StopSignals.h"
#include "cli/WorkerMessages.h"

#include <wx/log.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace
{

void Send(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int RunResizeWorker(const ResizeOptions& options)
{
    // Messages travel with each file's reply; the parent prints them.
    ConsoleLog* log = new ConsoleLog(ConsoleLog::Mode::Keep);
    delete wxLog::SetActiveTarget(log);
    FileListener listener;
    listener.started = [](std::size_t index) { Send(EncodeStarted(index)); };
    listener.finished = [](std::size_t index, const FileOutcome& outcome)
    { Send(EncodeFinished(index, outcome)); };
    // A stopped worker ends once its reply is sent.
    const StopFinisher finisher([] { return 130; });
    // One task at a time: the parent sends the next once this one is done.
    std::string line;
    while (!StopRequested() && std::getline(std::cin, line))
    {
        WorkerTask task;
        if (DecodeTask(line, task))
            RunFilesHere({task}, options, *log, listener);
    }
    return StopRequested() ? 130 : 0;
}
