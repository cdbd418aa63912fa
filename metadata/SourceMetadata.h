#pragma once

#include "metadata/ExtendedXmp.h"
#include "metadata/LeftOutBlock.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Exiv2
{
class Image;
}
struct OutputMetadata;

/// A source's metadata as the job carries it from reading the source to
/// writing its output. The library's types stay inside the metadata
/// library: the job sees only what it asks of them.
class SourceMetadata
{
public:
    /// Asked between the steps of reading: true once nothing more is
    /// wanted. Each step is bounded (MetadataBounds), so the reading ends
    /// soon after; what is left is then incomplete, for nobody to use.
    using StopAsked = std::function<bool()>;

    /// Reads sourcePath's metadata (ReadSourceMetadata). Throws the
    /// library's error, a std::exception, when it cannot.
    explicit SourceMetadata(const wxString& sourcePath, const StopAsked& stopAsked = nullptr);
    /// The metadata a decoder read itself (PNG, WebP, HEIF, AVIF, JPEG XL):
    /// an Exif block from its byte-order mark on and an XMP packet, either
    /// may be empty. A block that cannot be parsed, or is past its cap, is
    /// named as left out.
    SourceMetadata(const std::string& exif, const std::string& xmpPacket,
                   const StopAsked& stopAsked = nullptr);
    ~SourceMetadata();
    SourceMetadata(const SourceMetadata&) = delete;
    SourceMetadata& operator=(const SourceMetadata&) = delete;

    /// True when the source holds Exif data to carry over.
    bool HasExif() const;

    /// True when the source holds no metadata to carry over and none that
    /// could not be read.
    bool IsEmpty() const;

    /// The output is the source turned upright: its orientation becomes 1
    /// and its sideways thumbnail goes (MarkUpright).
    void MarkUpright();

    /// The output is written without the location: Exif's GPS block and
    /// the XMP exif:GPS properties go, everything else stays.
    void RemoveLocation();

    /// encoded with the source's Exif data, XMP data, IPTC data and comment
    /// brought up to date for a target of targetWidth x targetHeight
    /// (UpdateExif, UpdateXmp) and written in (WriteMetadataToBytes, which
    /// keeps profile), and a JPEG's extended XMP where its main packet still
    /// names it. A block that could not be read, or that cannot be written,
    /// is left out and named in leftOut. Throws the library's error, a
    /// std::exception, when no block can be written.
    std::string WriteMetadataInto(const std::string& encoded, int targetWidth, int targetHeight,
                                  const std::vector<unsigned char>& profile,
                                  std::vector<LeftOutBlock>& leftOut);

    /// The blocks an encoder writes itself (PNG, WebP, AVIF, JPEG XL),
    /// brought up to date as WriteMetadataInto does: Exif from its
    /// byte-order mark on, and the XMP packet; empty when there is none.
    struct EncoderBlocks
    {
        std::string exif;
        std::string xmpPacket;
    };
    /// IPTC data and a comment, which those formats do not hold, and blocks
    /// that could not be read, are named in leftOut.
    EncoderBlocks BlocksForEncoder(int targetWidth, int targetHeight,
                                   std::vector<LeftOutBlock>& leftOut);

private:
    /// The blocks brought up to date for a target of the given size; what
    /// could not be read or updated is named in leftOut.
    void Update(int targetWidth, int targetHeight, OutputMetadata& output,
                std::vector<LeftOutBlock>& leftOut);

    /// The source's bytes with the blocks past their caps hidden, when
    /// there were any: the library's handle reads them in place.
    std::vector<unsigned char> m_sourceCopy;
    std::unique_ptr<Exiv2::Image> m_image;
    /// The XMP packet as the source holds it, in UTF-8 without trailing
    /// NULs (XmpAsUtf8); empty when it has none or when the packet cannot
    /// be parsed.
    std::string m_xmpPacket;
    ExtendedXmp m_extendedXmp;
    /// The blocks the source holds that could not be read.
    std::vector<LeftOutBlock> m_unreadable;
    bool m_upright = false;
};
