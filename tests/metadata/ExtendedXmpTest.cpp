#include "metadata/ExtendedXmp.h"
#include "metadata/JpegHeaderSegments.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string Segment(unsigned char marker, const std::string& payload)
{
    const size_t length = payload.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xff)} +
           payload;
}

std::string Extension(const std::string& guid, const std::string& data)
{
    return Segment(0xE1, std::string("http://ns.adobe.com/xmp/extension/", 35) + guid +
                             std::string(8, '\0') + data);
}

const std::string kGuid = "0123456789ABCDEF0123456789ABCDEF";
const std::string kStale = "FEDCBA9876543210FEDCBA9876543210";
const std::string kStart = "\xff\xd8";
const std::string kScan = "\xff\xda\x00\x02 scan data \xff\xd9";

TEST(JpegHeaderSegments, ListsTheSegmentsUpToTheFirstScan)
{
    const std::string app0 = Segment(0xE0, "JFIF");
    const std::string com = Segment(0xFE, "a comment");
    // Fill bytes before a marker belong to the segment that follows.
    const std::string jpeg = kStart + app0 + "\xff" + com + kScan + Segment(0xE1, "after");
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    const std::vector<JpegSegment> segments = JpegHeaderSegments(data, jpeg.size());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].marker, 0xE0);
    EXPECT_EQ(segments[0].begin, 2u);
    EXPECT_EQ(segments[0].end, 2 + app0.size());
    EXPECT_EQ(segments[1].marker, 0xFE);
    EXPECT_EQ(jpeg.substr(segments[1].payload, segments[1].end - segments[1].payload), "a comment");

    // Not a JPEG, and a segment that claims more than there is.
    EXPECT_TRUE(JpegHeaderSegments(data + 2, jpeg.size() - 2).empty());
    const std::string cut = kStart + app0 + Segment(0xE1, std::string(100, 'x')).substr(0, 50);
    EXPECT_EQ(
        JpegHeaderSegments(reinterpret_cast<const unsigned char*>(cut.data()), cut.size()).size(),
        1u);
}

TEST(ExtendedXmp, TheSegmentsOfTheGuidFollowTheMainPacketInTheirOrder)
{
    const std::string main =
        Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/", 29) + "<x:xmpmeta/>");
    const std::string first = Extension(kGuid, "part one");
    const std::string second = Extension(kGuid, "part two");
    const std::string stale = Extension(kStale, "older");
    const std::string source = kStart + first + stale + main + second + kScan;
    const ExtendedXmp extended =
        ExtendedXmp::Find(reinterpret_cast<const unsigned char*>(source.data()), source.size());
    EXPECT_TRUE(extended.Has(kGuid));
    EXPECT_TRUE(extended.Has(kStale));
    EXPECT_FALSE(extended.Has("00000000000000000000000000000000"));

    const std::string app0 = Segment(0xE0, "JFIF");
    std::string output = kStart + app0 + main + kScan;
    ASSERT_TRUE(extended.InsertInto(output, kGuid));
    EXPECT_EQ(output, kStart + app0 + main + first + second + kScan);

    std::string withoutMain = kStart + app0 + kScan;
    EXPECT_FALSE(extended.InsertInto(withoutMain, kGuid));
    EXPECT_EQ(withoutMain, kStart + app0 + kScan);
    std::string unnamed = kStart + main + kScan;
    EXPECT_FALSE(extended.InsertInto(unnamed, "00000000000000000000000000000000"));
    EXPECT_EQ(unnamed, kStart + main + kScan);
}

} // namespace
