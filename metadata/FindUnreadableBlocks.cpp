#include "metadata/FindUnreadableBlocks.h"

#include "metadata/JpegHeaderSegments.h"

#include <exiv2/jpgimage.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <string>

namespace
{

constexpr unsigned char kApp13 = 0xED;
// With its NUL byte.
const std::string kPhotoshopSignature("Photoshop 3.0", 14);

/// Appends the IPTC blocks of Photoshop's resources, as the library
/// gathers them.
void AppendIptcResources(const Exiv2::byte* resources, std::size_t size, std::string& iptc)
{
    const Exiv2::byte* at = resources;
    const Exiv2::byte* end = resources + size;
    const Exiv2::byte* record = nullptr;
    uint32_t headerSize = 0;
    uint32_t dataSize = 0;
    while (at < end && Exiv2::Photoshop::locateIptcIrb(at, static_cast<long>(end - at), &record,
                                                       &headerSize, &dataSize) == 0)
    {
        iptc.append(reinterpret_cast<const char*>(record + headerSize), dataSize);
        // Resources are padded to an even size.
        at = record + headerSize + dataSize + (dataSize & 1);
    }
}

/// The IPTC data as the file stores it: a JPEG's Photoshop segments, or a
/// TIFF's IPTC tag and resources tag.
std::string RawIptc(Exiv2::Image& image, const unsigned char* jpeg, std::size_t size)
{
    std::string iptc;
    if (jpeg)
    {
        std::string resources;
        for (const JpegSegment& segment : JpegHeaderSegments(jpeg, size))
            if (segment.marker == kApp13 && segment.PayloadStartsWith(jpeg, kPhotoshopSignature))
                resources.append(reinterpret_cast<const char*>(jpeg) + segment.payload +
                                     kPhotoshopSignature.size(),
                                 segment.end - segment.payload - kPhotoshopSignature.size());
        AppendIptcResources(reinterpret_cast<const Exiv2::byte*>(resources.data()),
                            resources.size(), iptc);
        return iptc;
    }
    const Exiv2::ExifData& exifData = image.exifData();
    for (const char* key : {"Exif.Image.IPTCNAA", "Exif.Image.ImageResources"})
    {
        const auto entry = exifData.findKey(Exiv2::ExifKey(key));
        if (entry == exifData.end() || entry->size() == 0)
            continue;
        // In the file's own order, as the tag's bytes are.
        std::string bytes(entry->size(), '\0');
        entry->copy(reinterpret_cast<Exiv2::byte*>(&bytes[0]), image.byteOrder());
        if (entry->tag() == 0x83bb)
            iptc += bytes;
        else
            AppendIptcResources(reinterpret_cast<const Exiv2::byte*>(bytes.data()), bytes.size(),
                                iptc);
    }
    return iptc;
}

} // namespace

std::vector<LeftOutBlock> FindUnreadableBlocks(Exiv2::Image& image, const std::string& xmpPacket,
                                               const unsigned char* jpeg, std::size_t size)
{
    std::vector<LeftOutBlock> unreadable;
    Exiv2::XmpData xmpData;
    if (!xmpPacket.empty() && Exiv2::XmpParser::decode(xmpData, xmpPacket) != 0)
        unreadable.push_back({LeftOutBlock::Kind::Xmp, "the source's XMP packet cannot be parsed"});
    if (image.iptcData().empty() && !RawIptc(image, jpeg, size).empty())
        unreadable.push_back({LeftOutBlock::Kind::Iptc, "the source's IPTC data cannot be parsed"});
    return unreadable;
}
