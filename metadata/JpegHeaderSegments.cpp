#include "metadata/JpegHeaderSegments.h"

namespace
{

constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;

/// Markers that stand alone, without a length: TEM and RST0 to RST7.
bool StandsAlone(unsigned char marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

std::vector<JpegSegment> JpegHeaderSegments(const unsigned char* data, std::size_t size)
{
    std::vector<JpegSegment> segments;
    if (size < 2 || data[0] != 0xFF || data[1] != kStartOfImage)
        return segments;
    std::size_t at = 2;
    while (at + 4 <= size)
    {
        if (data[at] != 0xFF)
            break;
        const std::size_t begin = at;
        // Fill bytes may precede a marker.
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const unsigned char marker = data[at++];
        if (marker == kStartOfScan || marker == kEndOfImage)
            break;
        if (StandsAlone(marker))
            continue;
        if (at + 2 > size)
            break;
        const std::size_t length = (static_cast<std::size_t>(data[at]) << 8) | data[at + 1];
        if (length < 2 || at + length > size)
            break;
        segments.push_back({marker, begin, at + length, at + 2});
        at += length;
    }
    return segments;
}
