/*
 * Opens a source with the metadata library and, before anything is parsed, looks in the mapped
 * file for metadata blocks past their caps. It searches a JPEG by segment kind, a TIFF by the XMP
 * tag of its first directory, and any other container by its XMP packet tags. Each refused block
 * is named in leftOut and recorded as a Hidden stretch. When there is at least one, the bytes are
 * copied, every stretch is disguised in the copy without moving a byte, and the library is
 * reopened on the copy, which the caller keeps as long as the handle.
 */
#include "metadata/ReadSourceMetadata.h"

#include "metadata/JpegHeaderSegments.h"
#include "metadata/MappedSource.h"
#include "metadata/MetadataBounds.h"
#include "metadata/ToStdString.h"

#include <exiv2/error.hpp>

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// With their NUL bytes.
const std::string kExifSignature("Exif\0", 5);
const std::string kXmpSignature("http://ns.adobe.com/xap/1.0/", 29);
const std::string kPhotoshopSignature("Photoshop 3.0", 14);
constexpr unsigned char kApp1 = 0xE1;
constexpr unsigned char kApp13 = 0xED;
constexpr unsigned char kComment = 0xFE;
// An application segment the library does not read.
constexpr unsigned char kIgnoredApp = 0xEF;

/// A stretch of the file to hide from the library.
struct Hidden
{
    // Byte offsets into the file, end exclusive; for a JPEG segment, begin may lie on the 0xFF
    // bytes before its marker, which Hide walks past.
    std::size_t begin = 0;
    std::size_t end = 0;
    /// A JPEG segment, hidden by its marker; else bytes blanked to spaces of
    /// width bytes each.
    bool segment = false;
    int width = 1;
    bool bigEndian = false;
};

/// Judges each kind of metadata the JPEG's header segments hold, its
/// segments together, in the order the output would hold them.
void JudgeJpeg(const unsigned char* data, std::size_t size, std::vector<Hidden>& hidden,
               std::vector<LeftOutBlock>& leftOut)
{
    using Kind = LeftOutBlock::Kind;
    // A kind's payload bytes and segments are gathered across the whole header, so a kind split
    // over several segments is judged as one block and all its segments are hidden together.
    struct Found
    {
        Kind kind;
        std::uint64_t bytes = 0;
        std::string xmp;
        std::vector<Hidden> segments;
    };
    // The sum passes from entry to entry in this order, so Exif is charged against the total cap
    // first and XMP last.
    Found found[] = {{Kind::Exif, 0, {}, {}},
                     {Kind::Iptc, 0, {}, {}},
                     {Kind::Comment, 0, {}, {}},
                     {Kind::Xmp, 0, {}, {}}};
    for (const JpegSegment& segment : JpegHeaderSegments(data, size))
    {
        Found* of = nullptr;
        std::size_t skip = 0;
        // Exif is tested before XMP because both use APP1; an APP1 or APP13 segment with neither
        // signature is not judged.
        if (segment.marker == kApp1 && segment.PayloadStartsWith(data, kExifSignature))
            of = &found[0];
        else if (segment.marker == kApp13 && segment.PayloadStartsWith(data, kPhotoshopSignature))
            of = &found[1];
        else if (segment.marker == kComment)
            of = &found[2];
        else if (segment.marker == kApp1 && segment.PayloadStartsWith(data, kXmpSignature))
        {
            of = &found[3];
            // XMP's size and text leave out its signature, so the packet is judged by its own
            // bytes; the other kinds count their whole payload.
            skip = kXmpSignature.size();
            of->xmp.append(reinterpret_cast<const char*>(data) + segment.payload + skip,
                           segment.end - segment.payload - skip);
        }
        if (!of)
            continue;
        of->bytes += segment.end - segment.payload - skip;
        Hidden stretch;
        stretch.begin = segment.begin;
        stretch.end = segment.end;
        // Hidden by renaming its marker, so the segment keeps its length and the file its layout.
        stretch.segment = true;
        of->segments.push_back(stretch);
    }
    std::uint64_t sum = 0;
    for (Found& of : found)
    {
        if (of.segments.empty())
            continue;
        const std::string reason = MetadataBounds::RefusalReason(
            of.kind, of.bytes, MetadataBounds::XmpAsUtf8(of.xmp), sum);
        if (reason.empty())
            continue;
        leftOut.push_back({of.kind, reason});
        // Every segment of a refused kind is hidden, not only the one that crossed the cap.
        hidden.insert(hidden.end(), of.segments.begin(), of.segments.end());
    }
}

/// "x:xmpmeta" in a packet's own form: UTF-8, or UTF-16 of either order.
std::string Pattern(const char* text, int width, bool bigEndian)
{
    // For UTF-16 each ASCII character gets a zero byte before it (big-endian) or after it
    // (little-endian): "<x" becomes 00 3C 00 78 or 3C 00 78 00.
    std::string pattern;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (width == 2 && bigEndian)
            pattern += '\0';
        pattern += *c;
        if (width == 2 && !bigEndian)
            pattern += '\0';
    }
    return pattern;
}

const char* Find(const char* from, const char* end, const std::string& pattern)
{
    const void* found =
        memmem(from, static_cast<std::size_t>(end - from), pattern.data(), pattern.size());
    return found ? static_cast<const char*>(found) : end;
}

/// A TIFF's XMP tag (700) in its first directory, as a stretch of data;
/// false when there is none.
bool TiffXmpTag(const unsigned char* data, std::size_t size, std::size_t& begin, std::size_t& end)
{
    // A TIFF begins with II for little-endian or MM for big-endian data; fewer than 8 bytes cannot
    // hold its header.
    if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M')))
        return false;
    const bool big = data[0] == 'M';
    // Reads an unsigned integer of bytes bytes at at in the file's order: bytes 34 12 read as
    // 0x1234 under II, and 12 34 do under MM. Callers check the bounds first.
    const auto number = [&](std::size_t at, int bytes) -> std::uint64_t
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t(data[at + (big ? bytes - 1 - i : i)]) << (8 * i);
        return value;
    };
    // Classic TIFF's version number; a header with any other is not read here.
    if (number(2, 2) != 42)
        return false;
    const std::uint64_t directory = number(4, 4);
    if (directory + 2 > size)
        return false;
    const std::uint64_t entries = number(directory, 2);
    for (std::uint64_t i = 0; i < entries; ++i)
    {
        // Each entry takes 12 bytes: tag, type, count and a value or offset, of 2, 2, 4 and 4
        // bytes.
        const std::uint64_t entry = directory + 2 + i * 12;
        if (entry + 12 > size)
            return false;
        if (number(entry, 2) != 700)
            continue;
        // BYTE or UNDEFINED: its count is its length.
        const std::uint64_t count = number(entry + 4, 4);
        // A value of 4 bytes or fewer sits in the entry itself at entry + 8; a longer one lies at
        // the offset stored there.
        const std::uint64_t offset = count <= 4 ? entry + 8 : number(entry + 8, 4);
        if (offset > size)
            return false;
        begin = static_cast<std::size_t>(offset);
        // Clamped to the file, so a count running past the end yields a shorter stretch.
        end = static_cast<std::size_t>(std::min<std::uint64_t>(offset + count, size));
        return true;
    }
    return false;
}

/// Judges a TIFF's XMP tag, hidden by blanking in the form its packet
/// takes.
void JudgeTiff(const unsigned char* data, std::size_t size, std::vector<Hidden>& hidden,
               std::vector<LeftOutBlock>& leftOut)
{
    Hidden stretch;
    if (!TiffXmpTag(data, size, stretch.begin, stretch.end))
        return;
    const std::string packet(reinterpret_cast<const char*>(data) + stretch.begin,
                             stretch.end - stretch.begin);
    std::uint64_t sum = 0;
    const std::string reason = MetadataBounds::RefusalReason(
        LeftOutBlock::Kind::Xmp, packet.size(), MetadataBounds::XmpAsUtf8(packet), sum);
    if (reason.empty())
        return;
    leftOut.push_back({LeftOutBlock::Kind::Xmp, reason});
    // Blanked in UTF-16 where its first character says so.
    if (packet.size() >= 2 && (packet[0] == '\0') != (packet[1] == '\0'))
    {
        stretch.width = 2;
        stretch.bigEndian = packet[0] == '\0';
    }
    hidden.push_back(stretch);
}

/// Judges each XMP packet found in data by its "<x:xmpmeta" and
/// "</x:xmpmeta>", wherever the container holds it.
void JudgeXmpPackets(const unsigned char* data, std::size_t size, std::vector<Hidden>& hidden,
                     std::vector<LeftOutBlock>& leftOut)
{
    const char* const begin = reinterpret_cast<const char*>(data);
    const char* const end = begin + size;
    // One sum across every packet and form, so the packets found are charged against the total cap
    // in turn.
    std::uint64_t sum = 0;
    // UTF-8, UTF-16 little-endian and UTF-16 big-endian, each searched over all the data; the
    // interleaved zero bytes keep one form's tags from matching another's.
    for (const auto& form :
         {std::make_pair(1, false), std::make_pair(2, false), std::make_pair(2, true)})
    {
        const std::string open = Pattern("<x:xmpmeta", form.first, form.second);
        const std::string close = Pattern("</x:xmpmeta>", form.first, form.second);
        const char* at = begin;
        while ((at = Find(at, end, open)) != end)
        {
            const char* closed = Find(at, end, close);
            const char* stop = closed == end ? end : closed + close.size();
            const std::string packet(at, stop);
            const std::string reason = MetadataBounds::RefusalReason(
                LeftOutBlock::Kind::Xmp, packet.size(), MetadataBounds::XmpAsUtf8(packet), sum);
            if (!reason.empty())
            {
                leftOut.push_back({LeftOutBlock::Kind::Xmp, reason});
                Hidden stretch;
                stretch.begin = static_cast<std::size_t>(at - begin);
                stretch.end = static_cast<std::size_t>(stop - begin);
                stretch.width = form.first;
                stretch.bigEndian = form.second;
                hidden.push_back(stretch);
            }
            // Searching resumes past the packet, so an opening tag nested inside it is not judged
            // again.
            at = stop;
        }
    }
}

void Hide(const Hidden& stretch, std::vector<unsigned char>& bytes)
{
    if (stretch.segment)
    {
        // The marker byte follows the 0xFF fill bytes.
        std::size_t marker = stretch.begin;
        while (bytes[marker] == 0xFF)
            ++marker;
        // The length field stays as it was, so the library steps over the renamed segment to the
        // next one.
        bytes[marker] = kIgnoredApp;
        return;
    }
    // Each whole character becomes a space, in UTF-16 as 0x20 with its zero byte on the side its
    // order puts it; a trailing byte too short for a whole character is left, and no byte moves.
    for (std::size_t i = stretch.begin; i + stretch.width <= stretch.end; i += stretch.width)
    {
        bytes[i] = stretch.width == 2 && stretch.bigEndian ? 0 : ' ';
        if (stretch.width == 2)
            bytes[i + 1] = stretch.bigEndian ? ' ' : 0;
    }
}

} // namespace

std::unique_ptr<Exiv2::Image> ReadSourceMetadata(const wxString& sourcePath,
                                                 std::vector<unsigned char>& copy,
                                                 std::vector<LeftOutBlock>& leftOut)
{
    // A local path only: never let the library read a "http://" name remotely.
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(ToStdString(sourcePath), false).release());
    if (!image)
        throw Exiv2::Error(Exiv2::kerFileOpenFailed, ToStdString(sourcePath));
    std::vector<Hidden> hidden;
    {
        // The mapping is scoped to this block, so it is released before the handle it maps is
        // replaced below.
        const MappedSource mapped(image->io());
        if (mapped.Data())
        {
            // The container is told by the library's MIME type; every type but JPEG and TIFF is
            // scanned for XMP tags.
            if (image->mimeType() == "image/jpeg")
                JudgeJpeg(mapped.Data(), mapped.Size(), hidden, leftOut);
            else if (image->mimeType() == "image/tiff")
                JudgeTiff(mapped.Data(), mapped.Size(), hidden, leftOut);
            else
                JudgeXmpPackets(mapped.Data(), mapped.Size(), hidden, leftOut);
            if (!hidden.empty())
                copy.assign(mapped.Data(), mapped.Data() + mapped.Size());
        }
    }
    if (!hidden.empty())
    {
        for (const Hidden& stretch : hidden)
            Hide(stretch, copy);
        // The library reads the copy in place, which outlives the handle.
        image.reset(
            Exiv2::ImageFactory::open(copy.data(), static_cast<long>(copy.size())).release());
        if (!image)
            throw Exiv2::Error(Exiv2::kerFileOpenFailed, ToStdString(sourcePath));
    }
    image->readMetadata();
    return image;
}
