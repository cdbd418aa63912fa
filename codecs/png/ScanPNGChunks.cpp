#include "codecs/png/ScanPNGChunks.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr std::size_t kSignatureLength = 8;
// Length and type before the data, checksum after it.
constexpr std::size_t kChunkHeader = 8;
constexpr std::size_t kChunkOverhead = kChunkHeader + 4;

std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The keywords of the text chunks that PNG readers take an Exif block from
// all start so; their text comes after the keyword's NUL.
constexpr char kRawProfile[] = "Raw profile type ";

bool IsExifCarrier(const unsigned char* type, const unsigned char* payload, std::uint32_t length)
{
    if (std::memcmp(type, "eXIf", 4) == 0)
        return true;
    const bool text = std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                      std::memcmp(type, "iTXt", 4) == 0;
    return text && length >= sizeof kRawProfile - 1 &&
           std::memcmp(payload, kRawProfile, sizeof kRawProfile - 1) == 0;
}

} // namespace

PNGChunkLayout ScanPNGChunks(const unsigned char* data, std::size_t size) noexcept
{
    PNGChunkLayout layout{size, false, false, false};
    bool animated = false;
    std::uint32_t frames = 0;
    bool imageIsFrame = false;
    bool pastImage = false;
    std::size_t at = kSignatureLength;
    // Reading a chunk's length and type allocates nothing: a file that ends
    // within them is libpng's to refuse.
    while (at <= size && size - at >= kChunkHeader)
    {
        const std::uint32_t length = BigEndian32(data + at);
        const unsigned char* type = data + at + 4;
        if (size - at < kChunkOverhead || length > size - at - kChunkOverhead)
        {
            layout.wholeChunksLength = at;
            break;
        }
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13)
            layout.interlaced = data[at + kChunkHeader + 12] != 0;
        if (std::memcmp(type, "IDAT", 4) == 0)
            pastImage = true;
        else if (pastImage && IsExifCarrier(type, data + at + kChunkHeader, length))
            layout.exifAfterImage = true;
        else if (!pastImage && std::memcmp(type, "acTL", 4) == 0 && length >= 8)
        {
            animated = true;
            frames = BigEndian32(data + at + 8);
        }
        else if (!pastImage && std::memcmp(type, "fcTL", 4) == 0)
            imageIsFrame = true;
        at += kChunkOverhead + length;
    }
    // Without a frame control before it, the image is only what viewers
    // without animation show, and every frame comes beside it.
    layout.furtherFrames = animated && (frames > 1 || (frames == 1 && !imageIsFrame));
    return layout;
}
