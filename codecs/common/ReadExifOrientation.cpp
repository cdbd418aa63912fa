#include "codecs/common/ReadExifOrientation.h"

#include <cstdint>
#include <cstring>

namespace
{

constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr std::size_t kEntryLength = 12;

/// Numbers in a TIFF structure of either byte order, read only inside it.
class TiffBytes
{
public:
    TiffBytes(const unsigned char* data, std::size_t length, bool bigEndian)
        : m_data(data), m_length(length), m_bigEndian(bigEndian)
    {
    }
    bool Has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_length && count <= m_length - offset;
    }
    std::uint16_t Short(std::size_t offset) const
    {
        const unsigned char* p = m_data + offset;
        return m_bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t Long(std::size_t offset) const
    {
        const std::uint32_t high = Short(offset + (m_bigEndian ? 0 : 2));
        const std::uint32_t low = Short(offset + (m_bigEndian ? 2 : 0));
        return high << 16 | low;
    }

private:
    const unsigned char* m_data;
    std::size_t m_length;
    bool m_bigEndian;
};

} // namespace

unsigned ExifOrientationInPayload(const unsigned char* payload, std::size_t length) noexcept
{
    if (payload == nullptr || length < sizeof kExifHeader ||
        std::memcmp(payload, kExifHeader, sizeof kExifHeader) != 0)
        return 0;
    const unsigned char* tiff = payload + sizeof kExifHeader;
    const std::size_t tiffLength = length - sizeof kExifHeader;
    if (tiffLength < 8)
        return 0;
    bool bigEndian;
    if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else
        return 0;
    const TiffBytes bytes(tiff, tiffLength, bigEndian);
    if (bytes.Short(2) != 42)
        return 0;
    const std::size_t directory = bytes.Long(4);
    if (!bytes.Has(directory, 2))
        return 0;
    const std::size_t entries = bytes.Short(directory);
    for (std::size_t i = 0; i < entries; ++i)
    {
        const std::size_t entry = directory + 2 + i * kEntryLength;
        if (!bytes.Has(entry, kEntryLength))
            return 0;
        if (bytes.Short(entry) != kOrientationTag)
            continue;
        // Exif says SHORT; some writers store a LONG, and mean it as much.
        // Either sits at the start of the value field.
        const std::uint16_t type = bytes.Short(entry + 2);
        if ((type != kShortType && type != kLongType) || bytes.Long(entry + 4) < 1)
            return 0;
        return type == kShortType ? bytes.Short(entry + 8) : bytes.Long(entry + 8);
    }
    return 0;
}

unsigned ReadExifOrientation(j_decompress_ptr cinfo) noexcept
{
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker != nullptr;
         marker = marker->next)
    {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < sizeof kExifHeader ||
            std::memcmp(marker->data, kExifHeader, sizeof kExifHeader) != 0)
            continue;
        const unsigned value = ExifOrientationInPayload(marker->data, marker->data_length);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

unsigned ExifOrientationInTiff(const std::string& tiff)
{
    if (tiff.empty())
        return 1;
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const unsigned value = ExifOrientationInPayload(
        reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    return value >= 1 && value <= 8 ? value : 1;
}
