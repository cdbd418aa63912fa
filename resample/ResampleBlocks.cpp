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

// At a large reduction a block of 40 rows reads hundreds of source rows (600
// and its taps at 15 x); from a ring of rows it is computed in steps that
// each bring at most about this many new ones, so that the ring, and the
// decoder's wait for it, stay those of a small reduction.
constexpr double kStepSourceRows = 128.0;

/// Target rows per step of a block read from a ring of rows.
int StepRows(const CResize& engine)
{
    if (!(engine.ScaleY() > 0.0))
        return kBlockRows;
    return static_cast<int>(std::clamp(kStepSourceRows / engine.ScaleY(), 1.0, double(kBlockRows)));
}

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
    const int stepRows = pipeline != nullptr ? StepRows(*engine) : kBlockRows;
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
        if (pipeline == nullptr)
        {
            workers.Run(y, rows);
            continue;
        }
        for (int step = y; step < y + rows; step += stepRows)
        {
            const int count = std::min(stepRows, y + rows - step);
            if (!pipeline->WaitForSourceRows(engine->SourceRowsFor(step, count)))
            {
                std::memset(target + rowBytes * step, 0,
                            std::size_t(rowBytes) * std::size_t(height - step));
                return false;
            }
            workers.Run(step, count);
            pipeline->ReleaseSourceRows(engine->FirstSourceRowFor(step + count));
            pipeline->PublishTargetRows(step + count);
        }
    }
    return true;
}

int SourceRowsToHold(const CResize& engine)
{
    const int stepRows = StepRows(engine);
    std::int64_t widest = 1;
    for (std::int64_t block = 0; block < engine.TargetHeight(); block += kBlockRows)
    {
        const int y = static_cast<int>(block);
        const int rows =
            static_cast<int>(std::min<std::int64_t>(kBlockRows, engine.TargetHeight() - y));
        for (int step = y; step < y + rows; step += stepRows)
        {
            const int count = std::min(stepRows, y + rows - step);
            widest = std::max<std::int64_t>(widest, engine.SourceRowsFor(step, count) -
                                                        engine.FirstSourceRowFor(step));
        }
    }
    return static_cast<int>(std::min<std::int64_t>(2 * widest, engine.SourceHeight()));
}
