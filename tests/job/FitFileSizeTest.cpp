#include "job/FitFileSize.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

/// An encoder whose file at quality q has size(q) bytes, counting its calls.
struct FakeEncoder
{
    std::int64_t base;
    std::int64_t perQuality;
    int calls = 0;
    std::int64_t SizeAt(int quality) const { return base + perQuality * quality; }
    bool Encode(int quality, std::string& bytes)
    {
        ++calls;
        bytes.assign(static_cast<std::size_t>(SizeAt(quality)), static_cast<char>(quality));
        return true;
    }
};

struct FitCase
{
    int quality;
    std::int64_t limit;
    std::int64_t overhead;
    int expectedQuality;
    bool fits;
};

// Sizes 1000 + 100 q: 1500 at 5, 9500 at 85.
const FitCase kCases[] = {
    {85, 9500, 0, 85, true},   // fits as it is
    {85, 9499, 0, 84, true},   // one byte over: the next quality down
    {85, 5000, 0, 40, true},   // 1000 + 100 x 40 = 5000
    {85, 5099, 0, 40, true},   // 41 would be 5100
    {85, 5000, 300, 37, true}, // the metadata counts: 4700 + 300
    {85, 1500, 0, 5, true},    // only the lowest fits
    {85, 1499, 0, 5, false},   // nothing fits: the lowest, said
    {5, 1000, 0, 5, false},    // asked at the lowest already
    {100, 10999, 0, 99, true}, // from the top
    {6, 1599, 0, 5, true},     // a range of one
};

TEST(FitFileSize, TakesTheHighestQualityWhoseFileFits)
{
    for (const FitCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " limit " << c.limit
                                        << " overhead " << c.overhead);
        FakeEncoder encoder{1000, 100};
        std::string bytes;
        encoder.Encode(c.quality, bytes);
        encoder.calls = 0;
        const FittedFile fitted = FitFileSize(bytes, c.quality, c.limit, c.overhead,
                                              [&](int quality, std::string& out)
                                              { return encoder.Encode(quality, out); });
        EXPECT_TRUE(fitted.encoded);
        EXPECT_EQ(fitted.quality, c.expectedQuality);
        EXPECT_EQ(fitted.fits, c.fits);
        // The bytes are those of the chosen quality.
        EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), encoder.SizeAt(c.expectedQuality));
        EXPECT_EQ(bytes.front(), static_cast<char>(c.expectedQuality));
        // A bisection: at most 7 encodings over 95 qualities, none for a fit.
        EXPECT_LE(encoder.calls, 7);
        if (c.expectedQuality == c.quality && c.fits)
        {
            EXPECT_EQ(encoder.calls, 0);
        }
    }
}

TEST(FitFileSize, AnEncoderFailureEndsTheSearch)
{
    std::string bytes(9000, 'x');
    int calls = 0;
    const FittedFile fitted = FitFileSize(bytes, 85, 100, 0,
                                          [&](int, std::string&)
                                          {
                                              ++calls;
                                              return false;
                                          });
    EXPECT_FALSE(fitted.encoded);
    EXPECT_EQ(calls, 1);
}

} // namespace
