/*
 * Keeps a source's metadata in a library image handle, filled either by reading the file or from
 * an Exif block and XMP packet a decoder hands over, along with the XMP packet in UTF-8 and the
 * blocks that could not be read. MarkUpright and RemoveLocation change the handle's data before
 * output. Update, shared by WriteMetadataInto and BlocksForEncoder, brings Exif and XMP up to date
 * for the target size and copies each block into an OutputMetadata; the packet goes out as read
 * unless UpdateXmp returns true, when it is encoded anew.
 */
#include "metadata/SourceMetadata.h"

#include "metadata/FindUnreadableBlocks.h"
#include "metadata/MappedSource.h"
#include "metadata/MetadataBounds.h"
#include "metadata/OutputMetadata.h"
#include "metadata/ReadSourceMetadata.h"
#include "metadata/UpdateExif.h"
#include "metadata/UpdateXmp.h"
#include "metadata/WriteBlockByBlock.h"

#include <exiv2/error.hpp>
#include <exiv2/image.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <algorithm>
#include <cstdint>

namespace
{

/// The XMP packet as the source holds it, not as the library would write
/// its parse again. The library keeps a TIFF's packet only as its tag.
std::string PacketAsRead(Exiv2::Image& image)
{
    // Asks the library to keep the packet as read rather than encode its parse again.
    image.writeXmpFromPacket(true);
    if (!image.xmpPacket().empty())
        return image.xmpPacket();
    // With no packet in the handle, a TIFF's packet is taken from its tag's raw bytes.
    const Exiv2::ExifData& exifData = image.exifData();
    const auto tag = exifData.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
    if (tag == exifData.end() || tag->size() == 0)
        return std::string();
    std::string packet(tag->size(), '\0');
    tag->copy(reinterpret_cast<Exiv2::byte*>(&packet[0]), image.byteOrder());
    return packet;
}

bool LeavesOut(const std::vector<LeftOutBlock>& blocks, LeftOutBlock::Kind kind)
{
    return std::any_of(blocks.begin(), blocks.end(),
                       [kind](const LeftOutBlock& block) { return block.kind == kind; });
}

bool Asked(const SourceMetadata::StopAsked& stopAsked)
{
    return stopAsked && stopAsked();
}

const char* const kCannotParseXmp = "the source's XMP packet cannot be parsed";

} // namespace

SourceMetadata::SourceMetadata(const wxString& sourcePath, const StopAsked& stopAsked)
{
    if (Asked(stopAsked))
    {
        // An empty JPEG handle, so the members that call through m_image still have one; nothing
        // is read.
        m_image.reset(Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg).release());
        return;
    }
    std::vector<LeftOutBlock> pastCaps;
    // May throw; m_sourceCopy, which the handle may read in place, is declared before m_image and
    // so is destroyed after it.
    m_image = ReadSourceMetadata(sourcePath, m_sourceCopy, pastCaps);
    if (LeavesOut(pastCaps, LeftOutBlock::Kind::Xmp))
    {
        // A TIFF's blanked packet stays behind as its tag.
        Exiv2::ExifData& exifData = m_image->exifData();
        const auto tag = exifData.findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
        if (tag != exifData.end())
            exifData.erase(tag);
        // Any XMP data the handle holds is dropped, so none of it is written.
        m_image->xmpData().clear();
    }
    const bool xmpPastCap = LeavesOut(pastCaps, LeftOutBlock::Kind::Xmp);
    const std::string asRead = xmpPastCap ? std::string() : PacketAsRead(*m_image);
    m_xmpPacket = MetadataBounds::XmpAsUtf8(asRead);
    if (Asked(stopAsked))
        return;
    if (m_image->mimeType() == "image/jpeg")
    {
        const MappedSource mapped(m_image->io());
        m_extendedXmp = ExtendedXmp::Find(mapped.Data(), mapped.Size());
        // Only a JPEG is mapped again, for its extended XMP and the blocks FindUnreadableBlocks
        // looks for in its bytes; other containers pass no data.
        m_unreadable = FindUnreadableBlocks(*m_image, m_xmpPacket, mapped.Data(), mapped.Size());
    }
    else
        m_unreadable = FindUnreadableBlocks(*m_image, m_xmpPacket, nullptr, 0);
    // A packet that was present but would not convert to UTF-8 leaves m_xmpPacket empty and is
    // named here.
    if (m_xmpPacket.empty() && !asRead.empty())
        m_unreadable.push_back({LeftOutBlock::Kind::Xmp, kCannotParseXmp});
    m_unreadable.insert(m_unreadable.end(), pastCaps.begin(), pastCaps.end());
    // XMP named as left out by any step means no packet is carried at all.
    if (LeavesOut(m_unreadable, LeftOutBlock::Kind::Xmp))
        m_xmpPacket.clear();
}

SourceMetadata::SourceMetadata(const std::string& exif, const std::string& xmpPacket,
                               const StopAsked& stopAsked)
    : m_image(Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg))
{
    // Shared by both blocks, so the Exif let through counts against the total cap when XMP is
    // judged.
    std::uint64_t sum = 0;
    const std::string exifPastCap =
        exif.empty() ? std::string()
                     : MetadataBounds::RefusalReason(LeftOutBlock::Kind::Exif, exif.size(),
                                                     std::string(), sum);
    if (!exifPastCap.empty())
        m_unreadable.push_back({LeftOutBlock::Kind::Exif, exifPastCap});
    else if (!exif.empty())
    {
        try
        {
            const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(
                m_image->exifData(), reinterpret_cast<const Exiv2::byte*>(exif.data()),
                static_cast<std::uint32_t>(exif.size()));
            // An invalid byte order means the block was not understood; any tags decoded are
            // discarded.
            if (order == Exiv2::invalidByteOrder)
                m_image->exifData().clear();
            else
                m_image->setByteOrder(order);
        }
        catch (const Exiv2::AnyError&)
        {
            m_image->exifData().clear();
        }
        // Empty after decoding, whether it failed or decoded no tags, counts as unparsable.
        if (m_image->exifData().empty())
            m_unreadable.push_back(
                {LeftOutBlock::Kind::Exif, "the source's Exif data cannot be parsed"});
    }
    if (xmpPacket.empty() || Asked(stopAsked))
        return;
    const std::string utf8 = MetadataBounds::XmpAsUtf8(xmpPacket);
    const std::string xmpPastCap =
        MetadataBounds::RefusalReason(LeftOutBlock::Kind::Xmp, xmpPacket.size(), utf8, sum);
    if (!xmpPastCap.empty())
        m_unreadable.push_back({LeftOutBlock::Kind::Xmp, xmpPastCap});
    else if (!utf8.empty() && Exiv2::XmpParser::decode(m_image->xmpData(), utf8) == 0)
        m_xmpPacket = utf8;
    else
    {
        m_image->xmpData().clear();
        m_unreadable.push_back({LeftOutBlock::Kind::Xmp, kCannotParseXmp});
    }
}

SourceMetadata::~SourceMetadata() = default;

bool SourceMetadata::HasExif() const
{
    return !m_image->exifData().empty();
}

bool SourceMetadata::IsEmpty() const
{
    // Unreadable blocks make a source non-empty, so what was left out can still be reported.
    return m_image->exifData().empty() && m_xmpPacket.empty() && m_image->iptcData().empty() &&
           m_image->comment().empty() && m_unreadable.empty();
}

void SourceMetadata::MarkUpright()
{
    ::MarkUpright(m_image->exifData());
    m_upright = true;
}

void SourceMetadata::RemoveLocation()
{
    Exiv2::ExifData& exifData = m_image->exifData();
    // Removes the GPS directory's entries and the Exif tag pointing to it; erase returns the next
    // iterator, so the loop advances only past an entry it keeps.
    for (auto entry = exifData.begin(); entry != exifData.end();)
        if (entry->groupName() == "GPSInfo" || entry->key() == "Exif.Image.GPSTag")
            entry = exifData.erase(entry);
        else
            ++entry;
    if (m_xmpPacket.empty())
        return;
    Exiv2::XmpData& xmpData = m_image->xmpData();
    bool removed = false;
    // Every property whose key starts with Xmp.exif.GPS goes.
    for (auto entry = xmpData.begin(); entry != xmpData.end();)
        if (entry->key().rfind("Xmp.exif.GPS", 0) == 0)
        {
            entry = xmpData.erase(entry);
            removed = true;
        }
        else
            ++entry;
    // The packet as read would bring them back: it is written anew.
    std::string packet;
    // Encoded only when something was removed; if encoding fails, the packet is dropped rather
    // than written with the location.
    if (removed &&
        Exiv2::XmpParser::encode(packet, xmpData, Exiv2::XmpParser::useCompactFormat) == 0)
        m_xmpPacket = packet;
    else if (removed)
    {
        m_xmpPacket.clear();
        m_unreadable.push_back(
            {LeftOutBlock::Kind::Xmp, "the XMP data without its location cannot be serialised"});
    }
}

void SourceMetadata::Update(int targetWidth, int targetHeight, OutputMetadata& output,
                            std::vector<LeftOutBlock>& leftOut)
{
    // Replaces leftOut's contents, so each call starts from the unreadable blocks.
    leftOut = m_unreadable;
    UpdateExif(m_image->exifData(), targetWidth, targetHeight);
    output.exif = m_image->exifData();
    output.iptc = m_image->iptcData();
    output.comment = m_image->comment();
    output.xmpPacket = m_xmpPacket;
    Exiv2::XmpData& xmpData = m_image->xmpData();
    // encode returns nonzero on failure; on success it overwrites the copy of the packet as read.
    if (!m_xmpPacket.empty() && UpdateXmp(xmpData, targetWidth, targetHeight, m_upright) &&
        Exiv2::XmpParser::encode(output.xmpPacket, xmpData, Exiv2::XmpParser::useCompactFormat) !=
            0)
    {
        leftOut.push_back({LeftOutBlock::Kind::Xmp, "the updated XMP data cannot be serialised"});
        output.xmpPacket.clear();
    }
}

SourceMetadata::EncoderBlocks SourceMetadata::BlocksForEncoder(int targetWidth, int targetHeight,
                                                               std::vector<LeftOutBlock>& leftOut)
{
    OutputMetadata output;
    Update(targetWidth, targetHeight, output, leftOut);
    EncoderBlocks blocks;
    blocks.xmpPacket = output.xmpPacket;
    if (!output.exif.empty())
    {
        // A handle with no byte order, such as a freshly created one, gets little-endian Exif.
        const Exiv2::ByteOrder order = m_image->byteOrder() == Exiv2::invalidByteOrder
                                           ? Exiv2::littleEndian
                                           : m_image->byteOrder();
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, nullptr, 0, order, output.exif);
        blocks.exif.assign(blob.begin(), blob.end());
    }
    if (!output.iptc.empty())
        leftOut.push_back({LeftOutBlock::Kind::Iptc, "the output's format holds no IPTC data"});
    if (!output.comment.empty())
        leftOut.push_back({LeftOutBlock::Kind::Comment, "the output's format holds no comment"});
    return blocks;
}

std::string SourceMetadata::WriteMetadataInto(const std::string& encoded, int targetWidth,
                                              int targetHeight,
                                              const std::vector<unsigned char>& profile,
                                              std::vector<LeftOutBlock>& leftOut)
{
    OutputMetadata output;
    Update(targetWidth, targetHeight, output, leftOut);
    Exiv2::XmpData& xmpData = m_image->xmpData();

    const size_t leftBefore = leftOut.size();
    std::string written = WriteBlockByBlock(encoded, output, profile, leftOut);
    bool xmpWritten = !output.xmpPacket.empty();
    // The packet counts as written only if it was not empty and WriteBlockByBlock named no XMP
    // block as left out.
    for (size_t i = leftBefore; i < leftOut.size(); ++i)
        xmpWritten = xmpWritten && leftOut[i].kind != LeftOutBlock::Kind::Xmp;
    // Segments another packet named are stale, and go. Found by name: the
    // library knows the namespace only once a packet used it.
    const auto guid = std::find_if(xmpData.begin(), xmpData.end(),
                                   [](const Exiv2::Xmpdatum& datum)
                                   { return datum.key() == "Xmp.xmpNote.HasExtendedXMP"; });
    // The extended parts go in only with a written main packet whose GUID matches parts the source
    // held; InsertInto failing is reported as an output that is not JPEG.
    if (xmpWritten && guid != xmpData.end() && m_extendedXmp.Has(guid->toString()) &&
        !m_extendedXmp.InsertInto(written, guid->toString()))
        leftOut.push_back({LeftOutBlock::Kind::Xmp, "its extended part goes into JPEG files only"});
    return written;
}
