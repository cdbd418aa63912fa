#include "cli/RunFilesHere.h"

#include "batch/RunBatch.h"
#include "cli/ConsoleLog.h"
#include "cli/StopSignals.h"
#include "codecs/common/DecodeLimits.h"
#include "job/ComputeTargetSize.h"
#include "job/ResizeFile.h"

#include <wx/log.h>

void RunFilesHere(const std::vector<WorkerTask>& tasks, const ResizeOptions& options,
                  ConsoleLog& log, const FileListener& listener)
{
    const std::vector<BatchFile> files(tasks.begin(), tasks.end());

    // The driver asks for the next file's request while the current one is
    // still being finished; a file is only said to start once its turn has
    // come, so that a progress line never names a file ahead of its time.
    std::size_t turn = 0, asked = 0;
    auto startTurn = [&]
    {
        if (turn < asked && listener.started)
            listener.started(tasks[turn].index);
    };
    BatchCallbacks callbacks;
    callbacks.requestFor = [&](std::size_t i, int sourceWidth, int sourceHeight)
    {
        asked = i + 1;
        if (i == turn)
            startTurn();
        ResizeRequest request = options.request;
        // The driver has decoded the source by now: its size is known.
        if (options.shrinkOnly && sourceWidth > 0 && sourceHeight > 0)
            return ShrinkOnlyRequest(request, sourceWidth, sourceHeight);
        return request;
    };
    callbacks.shouldStop = [] { return StopRequested(); };
    // Only reads a flag: a signal ends a file that still loads at once.
    callbacks.asksStopWhileLoading = true;
    callbacks.asksStopWhileWorking = true;
    callbacks.fileDone = [&](std::size_t i, const ResizeResult& result)
    {
        if (listener.finished)
            listener.finished(tasks[i].index, {result, log.TakeKeptLines()});
        // Nothing is being written now: the run may end here, before the
        // batch joins its threads and frees their buffers.
        EndRunIfStopped();
        if (StopRequested())
            return false;
        turn = i + 1;
        startTurn();
        return true;
    };
    // Decodes judge their size before the request is asked for.
    const DecodeLimits::MaxPixelsScope limit(options.request.maxPixels);
    if (!StopRequested())
        RunBatch(files, callbacks);
}
