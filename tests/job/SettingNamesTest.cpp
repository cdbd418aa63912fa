#include "job/InterpolatorSetting.h"
#include "job/ResizeDimension.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{

struct DimensionName
{
    ResizeDimension dimension;
    const char* name;
};

// The words pixmora-resize's options and pixmora-bench's --dimension take.
const DimensionName DimensionNames[] = {
    {ResizeDimension::Width, "width"},       {ResizeDimension::Height, "height"},
    {ResizeDimension::LongerSide, "longer"}, {ResizeDimension::ShorterSide, "shorter"},
    {ResizeDimension::Percent, "percent"},   {ResizeDimension::Box, "box"},
    {ResizeDimension::Fill, "fill"},
};

struct InterpolatorName
{
    InterpolatorSetting setting;
    const char* name;
};

const InterpolatorName InterpolatorNames[] = {
    {InterpolatorSetting::Smoother, "smoother"},
    {InterpolatorSetting::Normal, "normal"},
    {InterpolatorSetting::Sharper, "sharper"},
};

// Near misses of the names, and the numbers a caller may take besides them.
const char* const NotNames[] = {"",       "Width",   "NORMAL", "longer ", " percent", "widt",
                                "widths", "longest", "smooth", "0",       "1",        "sharp"};

TEST(SettingNames, EveryDimensionHasANameThatParsesBack)
{
    ASSERT_EQ(std::size(DimensionNames), static_cast<std::size_t>(ResizeDimensionCount));
    for (const DimensionName& entry : DimensionNames)
    {
        EXPECT_STREQ(NameOf(entry.dimension), entry.name);
        auto parsed = static_cast<ResizeDimension>(-1);
        EXPECT_TRUE(Parse(entry.name, parsed)) << entry.name;
        EXPECT_EQ(parsed, entry.dimension) << entry.name;
    }
    EXPECT_STREQ(NameOf(static_cast<ResizeDimension>(ResizeDimensionCount)), "");
    EXPECT_STREQ(NameOf(static_cast<ResizeDimension>(-1)), "");
}

TEST(SettingNames, EveryInterpolatorHasANameThatParsesBack)
{
    ASSERT_EQ(std::size(InterpolatorNames), static_cast<std::size_t>(InterpolatorSettingCount));
    for (const InterpolatorName& entry : InterpolatorNames)
    {
        EXPECT_STREQ(NameOf(entry.setting), entry.name);
        auto parsed = static_cast<InterpolatorSetting>(-1);
        EXPECT_TRUE(Parse(entry.name, parsed)) << entry.name;
        EXPECT_EQ(parsed, entry.setting) << entry.name;
    }
    EXPECT_STREQ(NameOf(static_cast<InterpolatorSetting>(InterpolatorSettingCount)), "");
}

TEST(SettingNames, OtherWordsAreNoNameAndLeaveTheSettingAlone)
{
    for (const char* word : NotNames)
    {
        ResizeDimension dimension = ResizeDimension::ShorterSide;
        EXPECT_FALSE(Parse(word, dimension)) << '"' << word << '"';
        EXPECT_EQ(dimension, ResizeDimension::ShorterSide) << '"' << word << '"';
        InterpolatorSetting setting = InterpolatorSetting::Sharper;
        EXPECT_FALSE(Parse(word, setting)) << '"' << word << '"';
        EXPECT_EQ(setting, InterpolatorSetting::Sharper) << '"' << word << '"';
    }
}

} // namespace
