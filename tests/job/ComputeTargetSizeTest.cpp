/*
 * Checks the size arithmetic of the resize job in three layers. ComputeTargetSize is run over a
 * table of hand-worked cases and over sweeps that pin its percent rule to an exact integer
 * reference. ShrinkOnlyRequest's rewritten request is fed back through ComputeTargetSize or
 * PlanTargetSize to show that it reproduces the source size, or does not enlarge it.
 * PlanTargetSize is checked for Box and Fill geometry over a grid of source sides and frame sizes.
 */
#include "job/ComputeTargetSize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{

// The dimension is a plain int so that the table can also hold values outside the named
// ResizeDimension values, such as 7 and -1. The expected sides are 64-bit because a dependent side
// can exceed int, as in the INT_MAX row.
struct SizeCase
{
    int width, height, value, dimension;
    std::int64_t expectedWidth, expectedHeight;
};

// Worked row: 1000 x 667 at width 500 gives 667 * 500 / 1000 = 333.5, truncated to 333. In
// percent, 640 * 100 times a factor just under 0.01 is 639.99..., truncated to 639. The last row
// has 46341 * 46341 = 2147488281, which is above INT_MAX, so only a 64-bit product gives 21474882.
const SizeCase SizeCases[] = {
    // Width and height rules truncate the dependent side, never round up.
    {1000, 667, 500, 0, 500, 333},
    {667, 1000, 500, 1, 333, 500},
    {1000, 667, 2000, 0, 2000, 1334},
    {3, 2, 1, 0, 1, 0},
    // Longer side: landscape takes the width rule, portrait and squares the
    // height rule.
    {1200, 1600, 800, 2, 600, 800},
    {1600, 1200, 800, 2, 800, 600},
    {500, 500, 300, 2, 300, 300},
    // Shorter side.
    {1600, 1200, 600, 3, 800, 600},
    {1200, 1600, 600, 3, 600, 800},
    {500, 500, 300, 3, 300, 300},
    {333, 333, 1, 3, 1, 1},
    // Percent lands just under whole results: the factor is below 0.01.
    {640, 480, 100, 4, 639, 479},
    {4288, 2848, 50, 4, 2143, 1423},
    {640, 480, 150, 4, 959, 719},
    {1000, 1001, 50, 4, 499, 500},
    {1001, 1000, 25, 4, 250, 249},
    {99, 200, 1, 4, 0, 1},
    // Any other dimension keeps the size.
    {1000, 667, 500, 7, 1000, 667},
    {1000, 667, 500, -1, 1000, 667},
    // Zero and negative values pass through for the caller to reject;
    // the quotient truncates toward zero.
    {1000, 667, 0, 0, 0, 0},
    {1000, 667, -5, 0, -5, -3},
    {640, 480, -100, 4, -639, -479},
    // Products beyond 32 bits stay exact instead of wrapping.
    {1, 1000, INT_MAX, 0, INT_MAX, 1000LL * INT_MAX},
    {46341, 46341, 46341, 4, 21474882, 21474882},
};

// The loop walks every row and casts the int to ResizeDimension. The streamed text after each
// expectation names the failing row, because the loop itself leaves no trace of which row failed.
TEST(ComputeTargetSize, FollowsTheRuleOfEachDimension)
{
    for (const SizeCase& c : SizeCases)
    {
        const TargetSize size = ComputeTargetSize(c.width, c.height, c.value,
                                                  static_cast<ResizeDimension>(c.dimension));
        EXPECT_EQ(size.width, c.expectedWidth)
            << c.width << "x" << c.height << " value " << c.value << " dimension " << c.dimension;
        EXPECT_EQ(size.height, c.expectedHeight)
            << c.width << "x" << c.height << " value " << c.value << " dimension " << c.dimension;
    }
}

// For every product up to 44,739,300 the factor lands a multiple of 100 one
// below the exact result and leaves every other product at its floor.
TEST(ComputeTargetSize, PercentRuleForEveryProductUpTo44739300)
{
    // Height and value are 1, so the width equals product times the factor. FAIL returns from the
    // test body at the first mismatch, so a bad rule reports one product instead of millions.
    for (int product = 1; product <= 44739300; ++product)
    {
        // Worked: 300 gives 2, not 3, while 301 gives 3 and 250 gives 2.
        const std::int64_t expected = product % 100 == 0 ? product / 100 - 1 : product / 100;
        const TargetSize size = ComputeTargetSize(product, 1, 1, ResizeDimension::Percent);
        if (size.width != expected)
        {
            FAIL() << "product " << product << " gave " << size.width << ", expected " << expected;
        }
    }
}

// The factor is exactly the single-precision 0.01; a double product with it
// is exact while the product has at most 30 bits, beyond that the exact
// 128-bit product is the reference.
TEST(ComputeTargetSize, PercentIsTheExactProductWithTheSinglePrecisionFactor)
{
    const double factor = static_cast<double>(0.01f);
    // 536870912 is 2^29, so this pins the float factor to exactly 5368709 / 2^29. The shift-by-29
    // reference below depends on that.
    ASSERT_EQ(factor * 536870912.0, 5368709.0);
    const int sides[] = {1, 7, 99, 4288, 65535, 1000003, INT_MAX};
    const int values[] = {1, 3, 100, 150, 9999, 1000000, INT_MAX};
    for (int side : sides)
    {
        for (int value : values)
        {
            // Side times value can reach INT_MAX squared, about 62 bits. Multiplying by 5368709
            // then needs about 85 bits, hence __int128.
            const __int128 product = static_cast<__int128>(side) * value;
            // For the non-negative products here, the right shift by 29 is the floor of product *
            // 5368709 / 2^29.
            const auto expected = static_cast<std::int64_t>((product * 5368709) >> 29);
            EXPECT_EQ(ComputeTargetSize(side, side, value, ResizeDimension::Percent).width,
                      expected)
                << side << " x " << value;
            // The plain double computation is compared with the reference only below 2^30, the
            // range the comment above calls exact.
            if (product < (1 << 30))
            {
                EXPECT_EQ(expected,
                          static_cast<std::int64_t>(static_cast<double>(product) * factor));
            }
        }
    }
}

} // namespace

// LongerSide 70000 is above every side in the grid (at most 65535), so the request would enlarge
// each source. ShrinkOnlyRequest must instead give a request that ComputeTargetSize maps back onto
// the source's own width and height.
TEST(ShrinkOnlyRequest, KeepsTheSourceSizeExactly)
{
    // Percent cannot give 100 % (its factor is just under 0.01); a width
    // request of the source's own width gives both sides back.
    for (int width : {1, 2, 3, 7, 640, 1001, 4288, 65535})
        for (int height : {1, 3, 479, 480, 2848, 65535})
        {
            ResizeRequest request;
            request.dimension = ResizeDimension::LongerSide;
            request.value = 70000;
            const ResizeRequest own = ShrinkOnlyRequest(request, width, height);
            const TargetSize size = ComputeTargetSize(width, height, own.value, own.dimension);
            EXPECT_EQ(size.width, width);
            EXPECT_EQ(size.height, height);
        }
    ResizeRequest smaller;
    smaller.dimension = ResizeDimension::Percent;
    smaller.value = 100;
    // Percent 100 of 640 x 480 gives 639 x 479, which does not enlarge, so the request keeps its
    // Percent dimension.
    EXPECT_EQ(ShrinkOnlyRequest(smaller, 640, 480).dimension, ResizeDimension::Percent);
}

namespace
{

// The sides include 1 and 65535 as extremes, and 599, 600 and 601 around the 600 frame, where
// rounding toward or past the frame is most likely.
const int kSides[] = {1, 2, 3, 7, 48, 599, 600, 601, 1001, 4288, 65535};

// Only the dimension and frame are set; value keeps ResizeRequest's default.
ResizeRequest FrameRequest(ResizeDimension dimension, int frameWidth, int frameHeight)
{
    ResizeRequest request;
    request.dimension = dimension;
    request.frameWidth = frameWidth;
    request.frameHeight = frameHeight;
    return request;
}

} // namespace

// Box fits the whole picture inside the frame with nothing cropped. At least one side must touch
// the frame, kept equals scaled, and both offsets are 0.
TEST(PlanTargetSize, BoxFitsInsideTheFrameAndTouchesIt)
{
    for (int width : kSides)
        for (int height : kSides)
            for (int frameWidth : {1, 5, 600, 1920})
                for (int frameHeight : {1, 7, 600, 1080})
                {
                    const TargetPlan plan = PlanTargetSize(
                        width, height, FrameRequest(ResizeDimension::Box, frameWidth, frameHeight));
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " in "
                                                    << frameWidth << "x" << frameHeight);
                    EXPECT_LE(plan.scaled.width, frameWidth);
                    EXPECT_LE(plan.scaled.height, frameHeight);
                    EXPECT_TRUE(plan.scaled.width == frameWidth ||
                                plan.scaled.height == frameHeight);
                    EXPECT_EQ(plan.kept.width, plan.scaled.width);
                    EXPECT_EQ(plan.kept.height, plan.scaled.height);
                    EXPECT_EQ(plan.left, 0);
                    EXPECT_EQ(plan.top, 0);
                }
}

// Fill scales until the frame is covered, with at least one side equal to the frame. It then crops
// exactly the frame, centred. Worked: scaled width 601 over a 600 frame gives left 0 and right 1.
TEST(PlanTargetSize, FillCoversTheFrameAndKeepsItsCentre)
{
    for (int width : kSides)
        for (int height : kSides)
            for (int frameWidth : {1, 5, 600, 1920})
                for (int frameHeight : {1, 7, 600, 1080})
                {
                    const TargetPlan plan = PlanTargetSize(
                        width, height,
                        FrameRequest(ResizeDimension::Fill, frameWidth, frameHeight));
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " over "
                                                    << frameWidth << "x" << frameHeight);
                    EXPECT_GE(plan.scaled.width, frameWidth);
                    EXPECT_GE(plan.scaled.height, frameHeight);
                    EXPECT_TRUE(plan.scaled.width == frameWidth ||
                                plan.scaled.height == frameHeight);
                    EXPECT_EQ(plan.kept.width, frameWidth);
                    EXPECT_EQ(plan.kept.height, frameHeight);
                    // As much left as right, the odd pixel on the right.
                    const std::int64_t right = plan.scaled.width - plan.kept.width - plan.left;
                    const std::int64_t bottom = plan.scaled.height - plan.kept.height - plan.top;
                    EXPECT_TRUE(right == plan.left || right == plan.left + 1);
                    EXPECT_TRUE(bottom == plan.top || bottom == plan.top + 1);
                }
}

// Each grid point runs both the plain Fill plan and the shrink-only plan. Worked: a 48 x 48 source
// into a 600 x 600 frame would scale to 600 x 600. Shrink-only keeps it at 48 x 48 and crops
// min(600, 48) = 48 per side.
TEST(ShrinkOnlyRequest, FillNeverEnlargesAndCropsAtScaleOne)
{
    for (int width : kSides)
        for (int height : kSides)
            for (int frameWidth : {1, 5, 600, 1920})
                for (int frameHeight : {1, 7, 600, 1080})
                {
                    const ResizeRequest request =
                        FrameRequest(ResizeDimension::Fill, frameWidth, frameHeight);
                    const TargetPlan plain = PlanTargetSize(width, height, request);
                    const TargetPlan plan =
                        PlanTargetSize(width, height, ShrinkOnlyRequest(request, width, height));
                    SCOPED_TRACE(testing::Message() << width << "x" << height << " over "
                                                    << frameWidth << "x" << frameHeight);
                    // Enlarging means either scaled side grows past the source; one growing side
                    // is enough to switch to the scale-one branch.
                    const bool enlarges =
                        plain.scaled.width > width || plain.scaled.height > height;
                    if (!enlarges)
                    {
                        EXPECT_EQ(plan.scaled.width, plain.scaled.width);
                        EXPECT_EQ(plan.scaled.height, plain.scaled.height);
                        continue;
                    }
                    EXPECT_EQ(plan.scaled.width, width);
                    EXPECT_EQ(plan.scaled.height, height);
                    EXPECT_EQ(plan.kept.width, std::min(frameWidth, width));
                    EXPECT_EQ(plan.kept.height, std::min(frameHeight, height));
                }
}

// 4000 x 3000 is landscape, so LongerSide takes the width rule: 3000 * 800 / 4000 = 600.
TEST(PlanTargetSize, SingleValueModesKeepWhatTheyResampleTo)
{
    ResizeRequest request;
    request.dimension = ResizeDimension::LongerSide;
    request.value = 800;
    const TargetPlan plan = PlanTargetSize(4000, 3000, request);
    EXPECT_EQ(plan.scaled.width, 800);
    EXPECT_EQ(plan.scaled.height, 600);
    EXPECT_EQ(plan.kept.width, 800);
    EXPECT_EQ(plan.kept.height, 600);
}
