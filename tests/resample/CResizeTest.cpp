/*
 * Tests the CResize engine in two layers: its tables (source coordinate per target column, tap
 * radius per axis, integer weights per column and row, edge flags) and its row passes. Each output
 * byte is checked against UnclampedValue, which recomputes the filtered sum from the tables alone,
 * reading edge pixels wherever a tap falls outside the source. Resize drives ResizeRow once per
 * target row. The last test holds the source as a ring of rows through SetSource,
 * FirstSourceRowFor and SourceRowsFor, and compares ComputeRows and ResizeRow with an engine that
 * reads the whole source.
 */
#include "resample/CResize.h"
#include "resample/Kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace
{

// Interleaved 8-bit pixels, row-major, with the channels of one pixel next to each other.
struct Image
{
    int width;
    int height;
    int channels;
    std::vector<unsigned char> pixels;

    Image(int w, int h, int c, unsigned char fill = 0)
        : width(w), height(h), channels(c), pixels(std::size_t(w) * h * c, fill)
    {
    }
    unsigned char& at(int x, int y, int c)
    {
        // For example, in a 7-wide image with 3 channels, (2, 1, 0) lands at (1 * 7 + 2) * 3 = 27.
        return pixels[(std::size_t(y) * width + x) * channels + c];
    }
};

// Seeded mt19937, so the same seed gives the same bytes and a failing case can be rerun exactly.
Image RandomImage(int w, int h, int c, unsigned seed)
{
    Image image(w, h, c);
    std::mt19937 random(seed);
    for (unsigned char& b : image.pixels)
        b = static_cast<unsigned char>(random() & 0xff);
    return image;
}

// The caller's w, h and c must match the engine's target, since each row buffer is w * c bytes and
// the engine writes a whole row into it.
Image Resize(CResize& engine, int w, int h, int c)
{
    Image out(w, h, c);
    for (int y = 0; y < h; ++y)
        engine.ResizeRow(y, &out.pixels[std::size_t(y) * w * c], 1);
    return out;
}

// The filtered value before the shift's clamp, straight from the tables with
// every tap's row and column pinned to the source: independent of the row
// pointers, the scratch sums and the border flags.
std::int64_t UnclampedValue(const CResize& engine, Image& source, int x, int y, int c)
{
    // Taps run from floor(coordinate) - (R - 1) to floor(coordinate) + R. With R 4 at SourceX 0.25
    // the eight taps read columns -3..4, and columns -3..-1 are pinned to column 0.
    const long long firstX = (long long)std::floor(engine.SourceX(x)) - (engine.TapRadiusX() - 1);
    const long long firstY = (long long)std::floor(engine.SourceY(y)) - (engine.TapRadiusY() - 1);
    std::int64_t v = 0;
    for (int i = 0; i < engine.TapsY(); ++i)
    {
        // A row above or below the source repeats the edge row, which matches how the engine is
        // expected to treat borders.
        const int row = (int)std::clamp<long long>(firstY + i, 0, source.height - 1);
        std::int64_t h = 0;
        for (int k = 0; k < engine.TapsX(); ++k)
        {
            const int column = (int)std::clamp<long long>(firstX + k, 0, source.width - 1);
            // Sums each source row across first and weights the row's sum afterwards; 64-bit sums
            // keep large tap counts from overflowing.
            h += std::int64_t(source.at(column, row, c)) * engine.WeightsX(x)[k];
        }
        v += h * engine.WeightsY(y)[i];
    }
    // Each axis's weights total 2048 (2^11), so the two axes together scale by 2^22. The shift
    // undoes that scale with no rounding offset added, and the result is left unclamped for the
    // caller.
    return v >> 22;
}

// Sums one table row with an int accumulator.
int RowSum(const std::int32_t* weights, int taps)
{
    return std::accumulate(weights, weights + taps, 0);
}

} // namespace

// Enlarging keeps the given radius, so there are 8 taps. Column 0 lands exactly on source pixel 0
// and gets all 2048 at tap 3, the tap that reads column 0 itself.
TEST(CResizeWeights, EnlargeHundredToTwoHundred)
{
    CResize engine(100, 1, nullptr, 200, 1, 4, 10.0, 3, Kaiser);
    ASSERT_EQ(engine.TapRadiusX(), 4);
    ASSERT_EQ(engine.TapsX(), 8);
    struct Case
    {
        int column;
        double sourceX;
        std::int32_t weights[8];
    };
    const Case kCases[] = {
        {0, 0.0, {0, 0, 0, 2048, 0, 0, 0, 0}},
        {1, 0.25, {-3, 40, -229, 1810, 519, -102, 13, 0}},
    };
    for (const Case& c : kCases)
    {
        EXPECT_EQ(engine.SourceX(c.column), c.sourceX);
        EXPECT_EQ(
            std::vector<std::int32_t>(engine.WeightsX(c.column), engine.WeightsX(c.column) + 8),
            std::vector<std::int32_t>(c.weights, c.weights + 8))
            << "column " << c.column;
    }
    // The last target column lands on the last source pixel, 99.0.
    EXPECT_EQ(engine.SourceX(199), 99.0);
}

TEST(CResizeWeights, ShrinkThousandToFiveHundred)
{
    // Shrinking by 2 doubles the radius from 4 to 8, giving 16 taps.
    CResize engine(1000, 1, nullptr, 500, 1, 4, 10.0, 3, Kaiser);
    ASSERT_EQ(engine.TapRadiusX(), 8);
    ASSERT_EQ(engine.TapsX(), 16);
    const std::vector<std::int32_t> expected = {-21, -32, 48,   71,   -106, -167, 299, 932,
                                                932, 299, -167, -106, 71,   48,   -32, -21};
    EXPECT_EQ(std::accumulate(expected.begin(), expected.end(), 0), 2048);
    for (int j = 0; j < 500; ++j)
    {
        // Each target column sits halfway between source pixels 2j and 2j + 1. The fraction is
        // always 0.5, so one symmetric table serves every column.
        ASSERT_EQ(engine.SourceX(j), 2.0 * j + 0.5) << "column " << j;
        ASSERT_EQ(std::vector<std::int32_t>(engine.WeightsX(j), engine.WeightsX(j) + 16), expected)
            << "column " << j;
        // Taps left of column 0 for 0..3, right of column 999 for 496..499.
        EXPECT_EQ(engine.NeedsClampX(j), j < 4 || j >= 496) << "column " << j;
    }
}

// Shrinking scales the radius by source / target and truncates; enlarging keeps r. Each axis is
// computed on its own, so 1000 -> 10 gives 400 while 150 -> 1 gives 600.
TEST(CResizeWeights, TapRadiusPerAxis)
{
    struct Case
    {
        int sourceWidth, sourceHeight, targetWidth, targetHeight, radius;
        int expectedRx, expectedRy;
    };
    const Case kCases[] = {
        {200, 10, 100, 10, 3, 6, 3},     // shrink by 2: 12 taps
        {1001, 7, 1000, 7, 6, 6, 6},     // 6.006 truncates to 6
        {10, 10, 25, 40, 4, 4, 4},       // enlarging keeps r
        {1000, 150, 10, 1, 4, 400, 600}, // axes independent, Ry > Rx
        {250, 100, 100, 250, 4, 10, 4},  // 2.5 x 4 = 10
    };
    for (const Case& c : kCases)
    {
        CResize engine(c.sourceWidth, c.sourceHeight, nullptr, c.targetWidth, c.targetHeight,
                       c.radius, 10.0, 3, Kaiser);
        EXPECT_EQ(engine.TapRadiusX(), c.expectedRx) << c.sourceWidth << "->" << c.targetWidth;
        EXPECT_EQ(engine.TapRadiusY(), c.expectedRy) << c.sourceHeight << "->" << c.targetHeight;
        EXPECT_EQ(engine.TapsX(), 2 * c.expectedRx);
        EXPECT_EQ(engine.TapsY(), 2 * c.expectedRy);
    }
}

// With a single source column, every target column maps to 0.0 and every tap reads that column.
// The output is compared with no clamp, so the sums must stay within 0..255 (the largest byte is
// 40 * 4 + 2 = 162).
TEST(CResizeWeights, OnePixelWideSourcePinsAndFlagsEveryColumn)
{
    Image source(1, 5, 3, 0);
    for (int y = 0; y < 5; ++y)
        for (int c = 0; c < 3; ++c)
            source.at(0, y, c) = static_cast<unsigned char>(40 * y + c);
    CResize engine(1, 5, source.pixels.data(), 7, 5, 4, 10.0, 3, Kaiser);
    Image out = Resize(engine, 7, 5, 3);
    for (int x = 0; x < 7; ++x)
    {
        EXPECT_EQ(engine.SourceX(x), 0.0) << x;
        EXPECT_TRUE(engine.NeedsClampX(x)) << x;
        for (int y = 0; y < 5; ++y)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(out.at(x, y, c), UnclampedValue(engine, source, x, y, c));
    }
}

// Only construction is checked: a target with a zero dimension must not throw.
TEST(CResizeWeights, ZeroTargetSizeDoesNotFail)
{
    const unsigned char pixel[3] = {1, 2, 3};
    for (auto size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}})
    {
        EXPECT_NO_THROW(CResize(1, 1, pixel, size.first, size.second, 4, 10.0, 3, Kaiser))
            << size.first << "x" << size.second;
    }
}

// Covers every kernel and several radii. Identical sizes must give back each source byte exactly,
// so the tables must reduce to a single full weight per pixel.
TEST(CResizePasses, SameSizeCopiesEveryByte)
{
    struct Case
    {
        int width, height, channels, radius, kernel;
        double beta;
    };
    const Case kCases[] = {
        {37, 23, 3, 3, Kaiser, 12.0}, {37, 23, 4, 4, Kaiser, 10.0},
        {16, 9, 3, 6, Kaiser, 5.0},   {5, 5, 3, 3, Lanczos, 0.0},
        {5, 31, 4, 4, Blackman, 0.0}, {8, 8, 3, 4, BlackmanHarris, 0.0},
    };
    for (const Case& c : kCases)
    {
        Image source = RandomImage(c.width, c.height, c.channels, 7);
        CResize engine(c.width, c.height, source.pixels.data(), c.width, c.height, c.radius, c.beta,
                       c.channels, c.kernel);
        EXPECT_EQ(Resize(engine, c.width, c.height, c.channels).pixels, source.pixels)
            << c.width << "x" << c.height << " r " << c.radius << " kernel " << c.kernel;
    }
}

TEST(CResizePasses, MatchesTapSumsWithPinnedEdges)
{
    // Covers the flagged and unflagged column paths, the row pointers and
    // axes with different tap radii.
    struct Case
    {
        int sourceWidth, sourceHeight, targetWidth, targetHeight, channels, radius;
        double beta;
    };
    // 100x150 -> 1x1 gives radii 400 and 600, so almost every tap falls past an edge.
    const Case kCases[] = {
        {40, 10, 20, 10, 3, 4, 10.0}, {13, 17, 31, 9, 4, 6, 5.0}, {100, 150, 1, 1, 3, 4, 10.0},
        {9, 60, 30, 7, 3, 3, 12.0},   {64, 3, 21, 8, 3, 6, 5.0},
    };
    for (const Case& c : kCases)
    {
        Image source = RandomImage(c.sourceWidth, c.sourceHeight, c.channels, 11);
        CResize engine(c.sourceWidth, c.sourceHeight, source.pixels.data(), c.targetWidth,
                       c.targetHeight, c.radius, c.beta, c.channels, Kaiser);
        Image out = Resize(engine, c.targetWidth, c.targetHeight, c.channels);
        for (int y = 0; y < c.targetHeight; ++y)
            for (int x = 0; x < c.targetWidth; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    const std::int64_t v = UnclampedValue(engine, source, x, y, ch);
                    // The engine's byte is the table sum clamped to 0..255.
                    ASSERT_EQ(out.at(x, y, ch), std::clamp<std::int64_t>(v, 0, 255))
                        << c.sourceWidth << "x" << c.sourceHeight << "->" << c.targetWidth << "x"
                        << c.targetHeight << " at " << x << "," << y << "," << ch;
                }
    }
}

TEST(CResizePasses, FlatWhiteFloorsWhereWeightRowsSumBelow2048)
{
    // 7 -> 50 has rows summing to 2046 on both axes: 255 x 2046 x 2046 / 2^22
    // is 254.5, floored to 254 (no rounding offset before the shift).
    Image source(7, 7, 3, 255);
    CResize engine(7, 7, source.pixels.data(), 50, 50, 4, 10.0, 3, Kaiser);
    Image out = Resize(engine, 50, 50, 3);
    bool saw254 = false;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
        {
            const std::int64_t product = 255LL * RowSum(engine.WeightsX(x), engine.TapsX()) *
                                         RowSum(engine.WeightsY(y), engine.TapsY());
            // The row sums here are positive, so only the top end needs a clamp.
            const int expected = (int)std::min<std::int64_t>(product >> 22, 255);
            ASSERT_EQ(out.at(x, y, 0), expected) << x << "," << y;
            saw254 |= out.at(x, y, 0) == 254;
        }
    // Column 8 is one of the columns whose weights sum to 2046, so pixel (8, 8) comes out as 254.
    EXPECT_EQ(RowSum(engine.WeightsX(8), engine.TapsX()), 2046);
    EXPECT_EQ(out.at(8, 8, 0), 254);
    EXPECT_TRUE(saw254);
}

// A step from 0 to 255 at column 6. Only row 1, channel 0 is checked, and it must overshoot on
// both sides and be clamped there.
TEST(CResizePasses, RingingClipsAtBothEnds)
{
    // A hard step enlarged with the sharpest setting rings past both ends.
    Image source(12, 4, 3, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 6; x < 12; ++x)
            for (int c = 0; c < 3; ++c)
                source.at(x, y, c) = 255;
    CResize engine(12, 4, source.pixels.data(), 37, 4, 6, 5.0, 3, Kaiser);
    Image out = Resize(engine, 37, 4, 3);
    bool below = false, above = false;
    for (int x = 0; x < 37; ++x)
    {
        const std::int64_t v = UnclampedValue(engine, source, x, 1, 0);
        below |= v < 0;
        above |= v > 255;
        EXPECT_EQ(out.at(x, 1, 0), std::clamp<std::int64_t>(v, 0, 255)) << x;
    }
    EXPECT_TRUE(below);
    EXPECT_TRUE(above);
}

TEST(CResizePasses, SumsBeyond32BitsClampToWhite)
{
    // Shrinking by 2 with beta 5 and r 6: source pixels lit where the column
    // and row weights share a sign drive the vertical sum past 2^31.
    const int size = 100, target = 50, x0 = 25, y0 = 25;
    // This probe only supplies the tables, which do not depend on pixels, so it can be built with
    // a null source.
    CResize probe(size, size, nullptr, target, target, 6, 5.0, 3, Kaiser);
    Image source(size, size, 3, 0);
    const int firstX = (int)std::floor(probe.SourceX(x0)) - (probe.TapRadiusX() - 1);
    const int firstY = (int)std::floor(probe.SourceY(y0)) - (probe.TapRadiusY() - 1);
    for (int i = 0; i < probe.TapsY(); ++i)
        for (int k = 0; k < probe.TapsX(); ++k)
            if ((probe.WeightsX(x0)[k] > 0) == (probe.WeightsY(y0)[i] > 0))
                for (int c = 0; c < 3; ++c)
                    source.at(firstX + k, firstY + i, c) = 255;

    CResize engine(size, size, source.pixels.data(), target, target, 6, 5.0, 3, Kaiser);
    std::vector<unsigned char> row(target * 3);
    // Calls the row pass as worker 2.
    engine.ResizeRow(y0, row.data(), 2);
    // Shifting back up by 22 gives the full sum before scaling, and the assert makes sure it
    // really passes the 32-bit range.
    const std::int64_t full = UnclampedValue(engine, source, x0, y0, 0) << 22;
    ASSERT_GT(full, std::numeric_limits<std::int32_t>::max());
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(row[x0 * 3 + c], 255);
}

TEST(CResizePasses, ASourceHeldAsARingOfRowsGivesTheRowsOfTheWholeSource)
{
    // Each block of rows is computed with only the source rows its taps read
    // present in the ring, every other slot poisoned: a row read outside
    // [FirstSourceRowFor, SourceRowsFor) or from the wrong slot shows.
    struct Case
    {
        int sourceWidth, sourceHeight, targetWidth, targetHeight, radius;
        double beta;
    };
    const Case kCases[] = {
        {300, 200, 100, 66, 4, 10.0}, // reduction by three, "Normal"
        {90, 60, 180, 121, 6, 12.0},  // enlargement
        {40, 400, 20, 7, 3, 12.0},    // a few rows from many
        {50, 30, 50, 30, 6, 5.0},     // same size
    };
    constexpr int kBlock = 40;
    for (const Case& c : kCases)
    {
        Image source = RandomImage(c.sourceWidth, c.sourceHeight, 3, 29);
        CResize whole(c.sourceWidth, c.sourceHeight, source.pixels.data(), c.targetWidth,
                      c.targetHeight, c.radius, c.beta, 3, Kaiser);
        CResize ringed(c.sourceWidth, c.sourceHeight, source.pixels.data(), c.targetWidth,
                       c.targetHeight, c.radius, c.beta, 3, Kaiser);
        // The ring must hold the widest span any block reads, from its first source row up to the
        // end of its rows; at least one row.
        int held = 1;
        for (int y = 0; y < c.targetHeight; y += kBlock)
            held = std::max(held, ringed.SourceRowsFor(y, std::min(kBlock, c.targetHeight - y)) -
                                      ringed.FirstSourceRowFor(y));
        const std::size_t rowBytes = std::size_t(c.sourceWidth) * 3;
        std::vector<unsigned char> ring(rowBytes * std::size_t(held));
        // Source row r is kept in slot r % held.
        ringed.SetSource(ring.data(), held);

        const std::size_t targetRow = std::size_t(c.targetWidth) * 3;
        std::vector<unsigned char> expected(targetRow * std::size_t(c.targetHeight));
        std::vector<unsigned char> fast(expected.size()), reference(expected.size());
        // The expected rows come from the engine that reads the whole source, in a single call.
        whole.ComputeRows(0, c.targetHeight, expected.data(), std::ptrdiff_t(targetRow), 1);
        for (int y = 0; y < c.targetHeight; y += kBlock)
        {
            const int rows = std::min(kBlock, c.targetHeight - y);
            // Refill every slot before each block, so that stale rows from the previous block
            // cannot match by chance.
            std::fill(ring.begin(), ring.end(), 0x5a);
            for (int r = ringed.FirstSourceRowFor(y); r < ringed.SourceRowsFor(y, rows); ++r)
                std::copy_n(&source.pixels[std::size_t(r) * rowBytes], rowBytes,
                            &ring[std::size_t(r % held) * rowBytes]);
            // Both paths run on the same ring: ComputeRows for the whole block, and ResizeRow row
            // by row as worker 2.
            ringed.ComputeRows(y, rows, &fast[std::size_t(y) * targetRow],
                               std::ptrdiff_t(targetRow), 1);
            for (int r = 0; r < rows; ++r)
                ringed.ResizeRow(y + r, &reference[std::size_t(y + r) * targetRow], 2);
        }
        EXPECT_EQ(fast, expected) << c.sourceWidth << "x" << c.sourceHeight << "->" << c.targetWidth
                                  << "x" << c.targetHeight;
        EXPECT_EQ(reference, expected) << c.sourceWidth << "x" << c.sourceHeight << "->"
                                       << c.targetWidth << "x" << c.targetHeight;
    }
}
