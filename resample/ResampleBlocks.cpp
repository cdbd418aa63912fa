#include "resample/ResampleBlocks.h"

#include "resample/BlockWorkers.h"
#include "resample/CResize.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

constexpr int kBlockRows = 40;

} // namespace

boost::thread StartWorkerThread(const boost::function<void()>& work)
{
    return boost::thread(work);
}

bool ResampleBlocks(const StopCheck& shouldStop, CResize* engine, unsigned char* target, int width,
                    int height, const BandFunction& band, const WorkerStarter& start,
                    BlockPipeline* pipeline)
{
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(width) * engine->BytesPerPixel();
    BlockWorkers workers(engine, target, static_cast<int>(rowBytes), band, start);
    // 64-bit so that the step past the last block cannot overflow.
    for (std::int64_t block = 0; block < height; block += kBlockRows)
    {
        const int y = static_cast<int>(block);
        if (shouldStop && shouldStop())
        {
            // The target was not cleared beforehand: only a stopped run
            // leaves rows that no worker wrote.
            std::memset(target + rowBytes * y, 0, std::size_t(rowBytes) * std::size_t(height - y));
            return false;
        }

        const int rows = block + kBlockRows < height ? kBlockRows : height - y;
        if (pipeline != nullptr && !pipeline->WaitForSourceRows(engine->SourceRowsFor(y, rows)))
        {
            std::memset(target + rowBytes * y, 0, std::size_t(rowBytes) * std::size_t(height - y));
            return false;
        }
        workers.Run(y, rows);
        if (pipeline != nullptr)
        {
            pipeline->ReleaseSourceRows(engine->FirstSourceRowFor(y + rows));
            pipeline->PublishTargetRows(y + rows);
        }
    }
    return true;
}

int SourceRowsToHold(const CResize& engine)
{
    std::int64_t widest = 1;
    for (std::int64_t block = 0; block < engine.TargetHeight(); block += kBlockRows)
    {
        const int y = static_cast<int>(block);
        const int rows =
            static_cast<int>(std::min<std::int64_t>(kBlockRows, engine.TargetHeight() - y));
        widest = std::max<std::int64_t>(widest, engine.SourceRowsFor(y, rows) -
                                                    engine.FirstSourceRowFor(y));
    }
    return static_cast<int>(std::min<std::int64_t>(2 * widest, engine.SourceHeight()));
}
