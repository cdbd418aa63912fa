// The turn for each Orientation value against the tag's own definition
// (where the stored first row and first column are shown), and the turn
// left after a decoder did part of it.

#include "job/OrientationTurn.h"
#include "tests/job/ShownPixel.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

/// A picture of 3-byte pixels, every pixel different.
struct Picture
{
    // Sides in pixels. bytes holds width*height*3 values, top row first.
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;

    // Pixels are row-major, 3 bytes each, with no padding between rows.
    const unsigned char* At(int x, int y) const
    {
        return bytes.data() + (std::size_t(y) * width + x) * 3;
    }
};

// Byte i is (i*7+1) mod 256. Because 7 is odd, any 256 consecutive bytes differ, which covers the
// 45 and 36 bytes of the pictures used here.
Picture Stored(int width, int height)
{
    Picture picture{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3)};
    for (std::size_t i = 0; i < picture.bytes.size(); ++i)
        picture.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    return picture;
}

// The sides swap when the turn transposes; the byte count is the same either way.
Picture Turned(const OrientationTurn& turn, const Picture& from)
{
    Picture to{turn.transpose ? from.height : from.width, turn.transpose ? from.width : from.height,
               std::vector<unsigned char>(from.bytes.size())};
    turn.Apply(from.bytes.data(), from.width, from.height, to.bytes.data());
    return to;
}

bool SamePixels(const Picture& a, const Picture& b)
{
    return a.width == b.width && a.height == b.height && a.bytes == b.bytes;
}

ExifOrientation Tag(int value)
{
    // A plain cast, so values outside 1 to 8 can be passed as well.
    return static_cast<ExifOrientation>(value);
}

TEST(OrientationTurn, UprightShowsEveryPixelWhereTheTagPutsIt)
{
    // Odd, unequal sides: a transpose, a mirror or an off-by-one shows.
    const Picture stored = Stored(5, 3);
    for (int tag = 1; tag <= 8; ++tag)
    {
        SCOPED_TRACE(tag);
        const Picture upright = Turned(OrientationTurn::Upright(Tag(tag)), stored);
        ASSERT_EQ(upright.width, ShownSideways(tag) ? stored.height : stored.width);
        ASSERT_EQ(upright.height, ShownSideways(tag) ? stored.width : stored.height);
        for (int y = 0; y < upright.height; ++y)
            for (int x = 0; x < upright.width; ++x)
            {
                int sx = 0, sy = 0;
                // ShownPixelSource gives the stored pixel a viewer shows at (x, y) for this tag,
                // and the turned picture must hold exactly that pixel there.
                ShownPixelSource(tag, x, y, stored.width, stored.height, sx, sy);
                ASSERT_EQ(std::vector<unsigned char>(upright.At(x, y), upright.At(x, y) + 3),
                          std::vector<unsigned char>(stored.At(sx, sy), stored.At(sx, sy) + 3))
                    << "at " << x << ", " << y;
            }
    }
}

TEST(OrientationTurn, ValuesOutsideTheTagsRangeAreNoTurn)
{
    for (int value : {0, 9, 255})
        EXPECT_TRUE(OrientationTurn::Upright(Tag(value)).IsNone()) << value;
}

TEST(OrientationTurn, WhatIsLeftAfterADecodersPartEndsUprightOrAsStored)
{
    // Every tag with every part a decoder may have done already.
    const Picture stored = Stored(4, 3);
    for (int tag = 1; tag <= 8; ++tag)
        for (int applied = 1; applied <= 8; ++applied)
        {
            SCOPED_TRACE(testing::Message() << "tag " << tag << ", applied " << applied);
            const DecodedOrientation orientation{Tag(tag), Tag(applied)};
            // decoded is the stored picture already turned for applied, as a decoder that had done
            // that part would return it.
            const Picture decoded = Turned(OrientationTurn::Upright(Tag(applied)), stored);
            // With false, the remaining turn must end at the upright picture for tag. With true,
            // it must undo the decoder's part and return the stored pixels.
            EXPECT_TRUE(SamePixels(Turned(OrientationTurn::Remaining(orientation, false), decoded),
                                   Turned(OrientationTurn::Upright(Tag(tag)), stored)));
            EXPECT_TRUE(
                SamePixels(Turned(OrientationTurn::Remaining(orientation, true), decoded), stored));
        }
}

TEST(OrientationTurn, NothingLeftWhenTheDecoderDidItAllOrNothingIsAsked)
{
    for (int value = 1; value <= 8; ++value)
    {
        EXPECT_TRUE(OrientationTurn::Remaining({Tag(value), Tag(value)}, false).IsNone()) << value;
        EXPECT_TRUE(OrientationTurn::Remaining({Tag(value), Tag(1)}, true).IsNone()) << value;
        // With applied 1 nothing was done, so some turn is left exactly when the tag is not 1.
        EXPECT_EQ(OrientationTurn::Remaining({Tag(value), Tag(1)}, false).IsNone(), value == 1);
    }
}

} // namespace
