#include "job/ChooseDraftScale.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ChooseDraftScale, TheSmallestScaleThatLeavesAReductionByTwoOnBothAxes)
{
    struct Case
    {
        int sourceWidth, sourceHeight;
        std::int64_t targetWidth, targetHeight;
        int scale;
    };
    const Case kCases[] = {
        // A 24-megapixel photo: a third of it leaves no draft scale room.
        {6000, 4000, 2000, 1333, 1},
        {6000, 4000, 1500, 1000, 2},
        {6000, 4000, 1000, 666, 2},
        {6000, 4000, 751, 500, 2},
        {6000, 4000, 750, 500, 4},
        {6000, 4000, 400, 266, 4},
        {6000, 4000, 375, 250, 8},
        {6000, 4000, 100, 66, 8},
        // The shorter axis decides: the height only leaves a half here.
        {6000, 1000, 100, 400, 1},
        {6000, 1000, 100, 250, 2},
        // The library rounds a scaled side up: 3993 / 8 gives 500 rows.
        {5993, 3993, 375, 250, 8},
        {5992, 3992, 375, 250, 4},
        // Portrait on the same axes as landscape.
        {4000, 6000, 266, 400, 4},
        // No reduction, or too little for any scale.
        {6000, 4000, 6000, 4000, 1},
        {6000, 4000, 12000, 8000, 1},
        {6000, 4000, 3001, 2000, 1},
        {16, 16, 1, 1, 8},
        {4, 4, 1, 1, 2},
        {2, 2, 1, 1, 1},
        {1, 1, 1, 1, 1},
        // Sizes the job refuses before any decode.
        {6000, 4000, 0, 0, 1},
        {6000, 4000, 400, 0, 1},
        {6000, 4000, -400, -266, 1},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ChooseDraftScale(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight),
                  c.scale)
            << c.sourceWidth << " x " << c.sourceHeight << " to " << c.targetWidth << " x "
            << c.targetHeight;
}
