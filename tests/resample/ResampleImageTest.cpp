/*
 * Tests ResampleBlocks, which walks the target in blocks of 40 rows, asks the stop check before
 * each block, and splits each block into two bands. The first half goes to worker 1 and the rest
 * to worker 2, and the two threads are started once for the whole run. BandRecorder wraps
 * ResizeBand so that every band is both logged and really computed; results are compared with
 * SingleThreaded. ResampleImage is tested on qlImage input for size, missing ICC profile, stopping
 * and zero sizes. RingPipeline plays the decoder and encoder through WaitForSourceRows,
 * ReleaseSourceRows and PublishTargetRows.
 */
#include "resample/ResampleImage.h"
#include "resample/CResize.h"
#include "resample/Kernels.h"
#include "resample/ResampleBlocks.h"
#include "resample/ResizeBand.h"
#include "tests/resample/EngineTestSource.h"
#include "tests/support/WxTestSupport.h"

#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <mutex>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace
{

// One call of the band function: its first target row, its number of rows and the worker that ran
// it.
struct Band
{
    int firstRow;
    int rowCount;
    int worker;
    bool operator<(const Band& o) const
    {
        // Sorts by first row and then worker, which is enough: the two bands of one block can
        // share a first row, as with height 1, where {0, 0, 1} and {0, 1, 2} both start at row 0.
        return std::tie(firstRow, worker) < std::tie(o.firstRow, o.worker);
    }
    bool operator==(const Band& o) const
    {
        return std::tie(firstRow, rowCount, worker) == std::tie(o.firstRow, o.rowCount, o.worker);
    }
};

// Bands seen by the worker threads; each band is then computed for real.
class BandRecorder
{
public:
    BandFunction Function()
    {
        // The lambda captures this, so the recorder must outlive every thread that runs the
        // function.
        return [this](CResize* engine, unsigned char* first, int stride, int firstRow, int rowCount,
                      int worker)
        {
            {
                // Both workers append at the same time, so the list is only touched under the
                // mutex.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bands.push_back({firstRow, rowCount, worker});
            }
            ResizeBand(engine, first, stride, firstRow, rowCount, worker);
        };
    }
    // Copies under the lock and sorts, because the order in which threads finish varies from run
    // to run.
    std::vector<Band> Sorted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Band> bands = m_bands;
        std::sort(bands.begin(), bands.end());
        return bands;
    }

private:
    std::mutex m_mutex;
    std::vector<Band> m_bands;
};

qlImage ToImage(const Source& source)
{
    qlImage image;
    // Copies the source's bytes straight into the image data.
    image.Create(source.width, source.height, false);
    std::copy(source.pixels.begin(), source.pixels.end(), image.GetData());
    return image;
}

// All rows computed on this thread, one after the other.
std::vector<unsigned char> SingleThreaded(const Source& source, int width, int height, int radius,
                                          double beta)
{
    // The reference result: three channels with the Kaiser kernel, every row done in turn by
    // worker 1.
    CResize engine(source.width, source.height, source.pixels.data(), width, height, radius, beta,
                   3, Kaiser);
    std::vector<unsigned char> out(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        engine.ResizeRow(y, &out[std::size_t(y) * width * 3], 1);
    return out;
}

std::vector<unsigned char> Pixels(const qlImage& image)
{
    const unsigned char* data = image.GetData();
    // Three bytes per pixel, with no row padding.
    return std::vector<unsigned char>(data, data + image.GetWidth() * image.GetHeight() * 3);
}

bool AllZero(std::vector<unsigned char>::const_iterator begin,
             std::vector<unsigned char>::const_iterator end)
{
    return std::all_of(begin, end, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST(ResampleBlocks, SplitsEachBlockBetweenTwoWorkers)
{
    struct Case
    {
        int height;
        std::vector<Band> bands;
    };
    // With 41 rows there is a full block split 20/20, then a 1-row block split 0/1. A block with
    // one row leaves worker 1 an empty band.
    const Case kCases[] = {
        {1, {{0, 0, 1}, {0, 1, 2}}},
        {41, {{0, 20, 1}, {20, 20, 2}, {40, 0, 1}, {40, 1, 2}}},
        {80, {{0, 20, 1}, {20, 20, 2}, {40, 20, 1}, {60, 20, 2}}},
    };
    const Source source = RandomSource(9, 30, 3);
    for (const Case& c : kCases)
    {
        CResize engine(source.width, source.height, source.pixels.data(), 11, c.height, 4, 10.0, 3,
                       Kaiser);
        std::vector<unsigned char> target(std::size_t(11) * c.height * 3);
        BandRecorder recorder;
        int starts = 0;
        // Counts thread starts and passes each one on to StartWorkerThread.
        auto start = [&](const boost::function<void()>& work)
        {
            ++starts;
            return StartWorkerThread(work);
        };
        int checks = 0;
        const StopCheck check = [&]
        {
            ++checks;
            return false;
        };
        EXPECT_TRUE(ResampleBlocks(check, &engine, target.data(), 11, c.height, recorder.Function(),
                                   start));
        // Asked once before every block.
        EXPECT_EQ(checks, (c.height + 39) / 40) << "height " << c.height;
        EXPECT_EQ(recorder.Sorted(), c.bands) << "height " << c.height;
        // The same two threads serve every block.
        EXPECT_EQ(starts, 2) << "height " << c.height;
        EXPECT_EQ(target, SingleThreaded(source, 11, c.height, 4, 10.0)) << "height " << c.height;
    }
}

TEST(ResampleBlocks, StopDuringBlockFinishesTheBlockFirst)
{
    const Source source = RandomSource(30, 20, 13);
    const int width = 25, height = 130;
    CResize engine(source.width, source.height, source.pixels.data(), width, height, 4, 10.0, 3,
                   Kaiser);
    std::vector<unsigned char> target(std::size_t(width) * height * 3);
    BandRecorder recorder;
    bool stop = false;
    // Stands in for the Stop button pressed while the second block runs;
    // the check is asked only once both halves of the block are done.
    const BandFunction recorded = recorder.Function();
    // Raises stop while the second block, at row 40, runs. The check before the third block sees
    // it, so exactly 80 rows are computed and the call returns false.
    BandFunction band =
        [&](CResize* e, unsigned char* first, int stride, int firstRow, int rowCount, int worker)
    {
        if (firstRow == 40)
            stop = true;
        recorded(e, first, stride, firstRow, rowCount, worker);
    };
    EXPECT_FALSE(ResampleBlocks([&] { return stop; }, &engine, target.data(), width, height, band));
    const std::vector<Band> expected = {{0, 20, 1}, {20, 20, 2}, {40, 20, 1}, {60, 20, 2}};
    EXPECT_EQ(recorder.Sorted(), expected);
    const std::vector<unsigned char> reference = SingleThreaded(source, width, height, 4, 10.0);
    // 80 rows of width * 3 bytes each.
    const std::size_t computed = std::size_t(80) * width * 3;
    EXPECT_TRUE(std::equal(target.begin(), target.begin() + computed, reference.begin()));
    EXPECT_TRUE(AllZero(target.begin() + computed, target.end()));
}

TEST(ResampleBlocks, WorkerThatCannotStartIsReportedAfterJoiningTheOther)
{
    const Source source = RandomSource(16, 16, 2);
    CResize engine(source.width, source.height, source.pixels.data(), 20, 30, 4, 10.0, 3, Kaiser);
    std::vector<unsigned char> target(std::size_t(20) * 30 * 3);
    BandRecorder recorder;
    int starts = 0;
    // The second start throws, so worker 2 never exists.
    auto start = [&](const boost::function<void()>& work)
    {
        if (++starts == 2)
            throw boost::thread_resource_error();
        return StartWorkerThread(work);
    };
    bool threwStdException = false;
    try
    {
        // An empty stop check.
        ResampleBlocks({}, &engine, target.data(), 20, 30, recorder.Function(), start);
    }
    catch (const std::exception&)
    {
        threwStdException = true;
    }
    EXPECT_TRUE(threwStdException);
    // Worker 1 ran to its end before the error left the call.
    const std::vector<Band> expected = {{0, 15, 1}};
    EXPECT_EQ(recorder.Sorted(), expected);
    const std::vector<unsigned char> reference = SingleThreaded(source, 20, 30, 4, 10.0);
    const std::size_t firstBand = std::size_t(15) * 20 * 3;
    EXPECT_TRUE(std::equal(target.begin(), target.begin() + firstBand, reference.begin()));
}

TEST(ResampleImage, ThreadedResultEqualsSingleThreadedRows)
{
    struct Case
    {
        int width, height, radius;
        double beta;
    };
    const Case kCases[] = {
        {70, 83, 6, 5.0}, {23, 17, 4, 10.0}, {120, 121, 3, 12.0}, {64, 48, 4, 10.0}};
    const Source source = RandomSource(64, 48, 5);
    for (const Case& c : kCases)
    {
        // Starts from a 64x48 source; the last case keeps that size.
        qlImage result =
            ResampleImage({}, ToImage(source), c.width, c.height, c.radius, Kaiser, c.beta);
        ASSERT_TRUE(result.IsOk());
        EXPECT_EQ(result.GetWidth(), c.width);
        EXPECT_EQ(result.GetHeight(), c.height);
        EXPECT_EQ(result.GetICCProfile(), nullptr);
        EXPECT_EQ(Pixels(result), SingleThreaded(source, c.width, c.height, c.radius, c.beta))
            << c.width << "x" << c.height;
    }
}

TEST(ResampleImage, StopAtTheFirstCheckComputesNothing)
{
    const Source source = RandomSource(30, 20, 9);
    {
        // A check that is true from the start stops before the first block. The image still has
        // its full size, but every byte is zero.
        qlImage result =
            ResampleImage([] { return true; }, ToImage(source), 25, 90, 4, Kaiser, 10.0);
        ASSERT_EQ(result.GetHeight(), 90);
        const std::vector<unsigned char> pixels = Pixels(result);
        EXPECT_TRUE(AllZero(pixels.begin(), pixels.end()));
    }
    {
        qlImage result =
            ResampleImage([] { return false; }, ToImage(source), 25, 90, 4, Kaiser, 10.0);
        EXPECT_EQ(Pixels(result), SingleThreaded(source, 25, 90, 4, 10.0));
    }
}

TEST(ResampleImage, ZeroTargetSizeComputesNothingAndAsksNothing)
{
    const Source source = RandomSource(8, 8, 1);
    const std::pair<int, int> kSizes[] = {{0, 10}, {10, 0}, {0, 0}};
    for (auto size : kSizes)
    {
        int checks = 0;
        // With either dimension zero the result is not ok, and the stop check is never called.
        qlImage result = ResampleImage(
            [&]
            {
                ++checks;
                return true;
            },
            ToImage(source), size.first, size.second, 4, Kaiser, 10.0);
        EXPECT_FALSE(result.IsOk()) << size.first << "x" << size.second;
        EXPECT_EQ(checks, 0);
    }
}

/// A decoder and an encoder beside the block loop, played by the test: the
/// source arrives top to bottom into a ring of rows, a row only where the
/// one held there before was released.
class RingPipeline : public BlockPipeline
{
public:
    RingPipeline(const Source& source, std::vector<unsigned char>& ring, int held)
        : m_source(source), m_ring(ring), m_held(held)
    {
    }
    // rows counts source rows from the top. Only the rows not yet delivered are copied in, each to
    // slot row % m_held.
    bool WaitForSourceRows(int rows) override
    {
        EXPECT_GE(rows, m_asked) << "the rows a block needs only grow";
        EXPECT_LE(rows, m_source.height);
        m_asked = rows;
        const std::size_t rowBytes = std::size_t(m_source.width) * 3;
        // Exactly what is asked for, no more; a row that would overwrite one
        // still needed is a fault of the ring's size or of the releases.
        for (; m_arrived < rows; ++m_arrived)
        {
            // A row may take a slot only once the row held there before, m_arrived - m_held, is
            // below the released mark.
            EXPECT_LT(m_arrived, m_released + m_held) << "row " << m_arrived;
            std::copy_n(m_source.pixels.begin() + std::ptrdiff_t(m_arrived * rowBytes), rowBytes,
                        m_ring.begin() +
                            std::ptrdiff_t(std::size_t(m_arrived % m_held) * rowBytes));
        }
        // Post-decrement: from the default of -1 the counter only goes further below zero, so the
        // wait never fails. With 1, the first call succeeds and the second returns false.
        return m_blocksBeforeFailure-- != 0;
    }
    void ReleaseSourceRows(int row) override
    {
        // Rows below row are released and their slots may be reused; the mark never moves back.
        EXPECT_GE(row, m_released);
        m_released = row;
    }
    void PublishTargetRows(int rows) override
    {
        // Each publish must report more finished target rows than the last.
        EXPECT_GT(rows, m_published);
        m_published = rows;
    }

    // Number of waits that succeed before one fails, counted down by WaitForSourceRows.
    int m_blocksBeforeFailure = -1;
    // Highest count of target rows published so far.
    int m_published = 0;
    // Source rows below this index are released and may be overwritten.
    int m_released = 0;

private:
    const Source& m_source;
    std::vector<unsigned char>& m_ring;
    int m_held;
    // The last request, used to check that requests never shrink.
    int m_asked = 0;
    // Source rows copied into the ring so far.
    int m_arrived = 0;
};

TEST(ResampleBlocks, ASourceArrivingIntoARingOfRowsGivesTheRowsOfTheWholeSource)
{
    struct Case
    {
        int sourceHeight, targetWidth, targetHeight, radius;
        double beta;
    };
    const Case kCases[] = {{240, 30, 80, 4, 10.0},
                           {240, 30, 400, 6, 10.0},
                           {97, 40, 33, 3, 12.0},
                           {50, 20, 130, 6, 5.0},
                           {1200, 12, 390, 4, 10.0},
                           // Reductions large enough that a block is
                           // computed in steps.
                           {1200, 12, 80, 4, 10.0},
                           {2400, 10, 41, 6, 5.0},
                           {1000, 8, 1, 3, 12.0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.sourceHeight) + " rows to " + std::to_string(c.targetHeight));
        const Source source = RandomSource(36, c.sourceHeight, 11);
        // The engine starts with no source and reads only the ring that SetSource hands it, which
        // holds SourceRowsToHold rows.
        CResize engine(source.width, source.height, nullptr, c.targetWidth, c.targetHeight,
                       c.radius, c.beta, 3, Kaiser);
        const int held = SourceRowsToHold(engine);
        EXPECT_LE(held, c.sourceHeight);
        // Junk until a row arrives: it must never reach the result.
        std::vector<unsigned char> ring(std::size_t(held) * std::size_t(source.width) * 3, 0xA5);
        engine.SetSource(ring.data(), held);
        RingPipeline pipeline(source, ring, held);
        std::vector<unsigned char> target(std::size_t(c.targetWidth) * c.targetHeight * 3);
        EXPECT_TRUE(ResampleBlocks({}, &engine, target.data(), c.targetWidth, c.targetHeight,
                                   ResizeBand, StartWorkerThread, &pipeline));
        EXPECT_EQ(target, SingleThreaded(source, c.targetWidth, c.targetHeight, c.radius, c.beta));
        EXPECT_EQ(pipeline.m_published, c.targetHeight);
        // At the end every source row has been released.
        EXPECT_EQ(pipeline.m_released, c.sourceHeight) << "every row let go at the end";
    }
}

TEST(ResampleBlocks, TheRowsHeldBeyondTheTapsDoNotGrowWithTheReduction)
{
    // A 24-megapixel photo's height to the heights of widths 2000 down to
    // 100: what a ring holds past the taps of one target row stays what a
    // reduction by 3 needs, so that a thumbnail costs no more memory than a
    // web size.
    const int sourceHeight = 4000;
    const auto beyondTaps = [&](int targetHeight)
    {
        CResize engine(8, sourceHeight, nullptr, 4, targetHeight, 4, 10.0, 3, Kaiser);
        // The rows held beyond twice the row taps.
        return SourceRowsToHold(engine) - 2 * engine.TapsY();
    };
    const int byThree = beyondTaps(1333);
    for (const int targetHeight : {1000, 666, 400, 266, 133, 66})
    {
        SCOPED_TRACE("to " + std::to_string(targetHeight) + " rows");
        // For every reduction from 1000 down to 66 rows, the margin may exceed that of the
        // reduction by 3 by at most 16 rows.
        EXPECT_LE(beyondTaps(targetHeight), byThree + 16);
    }
}

TEST(ResampleBlocks, ASourceWhoseDecodingFailsEndsTheWorkAfterTheBlocksItHad)
{
    const Source source = RandomSource(20, 200, 4);
    CResize engine(source.width, source.height, source.pixels.data(), 10, 100, 4, 10.0, 3, Kaiser);
    // A ring as tall as the source, so no slot is ever reused and the only failure comes from the
    // countdown.
    std::vector<unsigned char> ring(source.pixels);
    RingPipeline pipeline(source, ring, source.height);
    // The first wait succeeds and the second fails, so only block 0 is computed.
    pipeline.m_blocksBeforeFailure = 1;
    std::vector<unsigned char> target(10 * 100 * 3, 0x77);
    EXPECT_FALSE(ResampleBlocks({}, &engine, target.data(), 10, 100, ResizeBand, StartWorkerThread,
                                &pipeline));
    EXPECT_EQ(pipeline.m_published, 40) << "the first block only";
    const std::vector<unsigned char> whole = SingleThreaded(source, 10, 100, 4, 10.0);
    // 40 rows of 10 pixels * 3 bytes.
    EXPECT_TRUE(std::equal(target.begin(), target.begin() + 40 * 30, whole.begin()));
    // The rows past the first block are expected to be zero, even though the buffer was filled
    // with 0x77 beforehand.
    EXPECT_TRUE(AllZero(target.begin() + 40 * 30, target.end())) << "the rest is black";
}
