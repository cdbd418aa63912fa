// Metadata past its caps is left out before the library parses it, with a
// reason; what a camera or an editor writes passes; a stop asked while
// reading ends it. The hostile packets are the ones whose parse takes time
// that grows with the square of their properties: were they parsed, these
// tests would run for minutes.

#include "metadata/MetadataBounds.h"
#include "metadata/SourceMetadata.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

const std::string kHead = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                          "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                          "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

/// One description of count one-line properties, as elements.
std::string ElementPacket(int count)
{
    std::string packet = kHead + ">\n";
    for (int i = 0; i < count; ++i)
        packet += "<xmp:P" + std::to_string(i) + ">v</xmp:P" + std::to_string(i) + ">\n";
    return packet + kTail;
}

/// The same as attributes, padded to about padTo bytes with a long value.
std::string AttributePacket(int count, std::size_t padTo = 0)
{
    std::string packet = kHead;
    for (int i = 0; i < count; ++i)
        packet += " xmp:A" + std::to_string(i) + "='v'";
    packet += "><xmp:Note>";
    if (packet.size() < padTo)
        packet.append(padTo - packet.size(), 'x');
    return packet + "</xmp:Note>" + kTail;
}

/// An Exif block from its byte-order mark on, with the camera's make.
std::string SmallExif()
{
    Exiv2::ExifData exifData;
    exifData["Exif.Image.Make"] = "Quillon";
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exifData);
    return std::string(blob.begin(), blob.end());
}

struct Outcome
{
    std::vector<LeftOutBlock> leftOut;
    SourceMetadata::EncoderBlocks blocks;
};

Outcome FromDecoder(const std::string& exif, const std::string& xmp,
                    const SourceMetadata::StopAsked& stopAsked = nullptr)
{
    SourceMetadata metadata(exif, xmp, stopAsked);
    Outcome outcome;
    outcome.blocks = metadata.BlocksForEncoder(10, 10, outcome.leftOut);
    return outcome;
}

std::string Reasons(const std::vector<LeftOutBlock>& leftOut, LeftOutBlock::Kind kind)
{
    std::string reasons;
    for (const LeftOutBlock& block : leftOut)
        if (block.kind == kind)
            reasons += block.reason + ";";
    return reasons;
}

TEST(MetadataBounds, CountsElementsAndAttributesButNotEndsOrDeclarations)
{
    struct Case
    {
        const char* packet;
        std::size_t nodes;
    };
    const Case cases[] = {
        {"", 0},
        {"<?xpacket?><!-- x --></a>", 0},
        {"<a>", 1},
        {"<a b='1' c=\"2\">text = 3</a>", 3},
        {"<rdf:li/><rdf:li/>", 2},
    };
    for (const Case& c : cases)
    {
        const std::string packet(c.packet);
        EXPECT_EQ(MetadataBounds::CountXmpNodes(packet.data(), packet.size(), 100), c.nodes)
            << c.packet;
    }
    const std::string many = ElementPacket(1000);
    EXPECT_EQ(MetadataBounds::CountXmpNodes(many.data(), many.size(), 10), 11u)
        << "counting stops past the limit";
}

TEST(MetadataBounds, XmpBecomesUtf8WithoutTrailingNuls)
{
    const std::string text = "<x:xmpmeta>\xC3\xA9\xF0\x9F\x93\xB7</x:xmpmeta>";
    // "<x:xmpmeta>", e acute, a camera emoji (a surrogate pair), "</x:xmpmeta>".
    std::u32string wide = U"<x:xmpmeta>\u00E9\U0001F4F7</x:xmpmeta>";
    const auto encode = [&wide](int width, bool bigEndian, bool mark)
    {
        std::u32string units;
        if (mark)
            units += U'\uFEFF';
        for (char32_t c : wide)
            if (width == 2 && c > 0xFFFF)
            {
                units += char32_t(0xD800 + ((c - 0x10000) >> 10));
                units += char32_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            else
                units += c;
        std::string bytes;
        for (char32_t unit : units)
            for (int i = 0; i < width; ++i)
                bytes += char(unit >> (8 * (bigEndian ? width - 1 - i : i)) & 0xFF);
        return bytes;
    };
    struct Case
    {
        const char* name;
        std::string packet;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8", text, text},
        {"UTF-8 with trailing NULs", text + std::string(3, '\0'), text},
        {"UTF-16 LE", encode(2, false, false), text},
        {"UTF-16 BE", encode(2, true, false), text},
        {"UTF-16 LE with a mark", encode(2, false, true), text},
        {"UTF-16 BE with a mark and a NUL", encode(2, true, true) + std::string(2, '\0'), text},
        {"UTF-32 LE", encode(4, false, false), text},
        {"UTF-32 BE with a mark", encode(4, true, true), text},
        {"UTF-16 with a lone surrogate", std::string("<\0\0\xD8<\0", 6), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetadataBounds::XmpAsUtf8(c.packet), c.expected) << c.name;
}

TEST(MetadataBounds, BlocksPastTheirCapsAreLeftOutWithTheirReason)
{
    using Kind = LeftOutBlock::Kind;
    const std::string exif = SmallExif();
    struct Case
    {
        const char* name;
        std::string exif;
        std::string xmp;
        /// Expected in the reasons of each kind; empty: nothing left out.
        const char* exifReason;
        const char* xmpReason;
    };
    const Case cases[] = {
        {"200,000 one-line properties (5 MB)", exif, ElementPacket(200000), "", "bytes"},
        {"60,000 attributes (1 MB)", exif, AttributePacket(60000), "", "properties"},
        {"5,100 attributes (60 KB)", exif, AttributePacket(5100), "", "properties"},
        {"an editor's packet", exif, ElementPacket(900), "", ""},
        {"Exif past its cap", exif + std::string(MetadataBounds::kExifBytes, '\0'),
         ElementPacket(10), "bytes", ""},
        {"Exif and XMP each within their caps, not together",
         exif + std::string(MetadataBounds::kExifBytes - exif.size() - 1, '\0'),
         AttributePacket(10, MetadataBounds::kXmpBytes - 200), "", "in all"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Outcome outcome = FromDecoder(c.exif, c.xmp);
        const std::string exifReasons = Reasons(outcome.leftOut, Kind::Exif);
        const std::string xmpReasons = Reasons(outcome.leftOut, Kind::Xmp);
        if (*c.exifReason == '\0')
        {
            EXPECT_EQ(exifReasons, "");
            EXPECT_NE(outcome.blocks.exif.find("Quillon"), std::string::npos);
        }
        else
        {
            EXPECT_NE(exifReasons.find(c.exifReason), std::string::npos) << exifReasons;
            EXPECT_EQ(outcome.blocks.exif, "");
        }
        if (*c.xmpReason == '\0')
        {
            EXPECT_EQ(xmpReasons, "");
            EXPECT_FALSE(outcome.blocks.xmpPacket.empty());
        }
        else
        {
            EXPECT_NE(xmpReasons.find(c.xmpReason), std::string::npos) << xmpReasons;
            EXPECT_EQ(outcome.blocks.xmpPacket, "");
        }
    }
}

TEST(MetadataBounds, AStopAskedEndsTheReadingBeforeTheNextBlock)
{
    // Within the caps, and slow enough to parse to matter.
    const std::string packet = ElementPacket(4000);
    bool stop = false;
    const SourceMetadata::StopAsked stopAsked = [&stop] { return stop; };
    EXPECT_FALSE(FromDecoder(SmallExif(), packet, stopAsked).blocks.xmpPacket.empty());
    stop = true;
    const Outcome stopped = FromDecoder(SmallExif(), packet, stopAsked);
    EXPECT_EQ(stopped.blocks.xmpPacket, "");
    EXPECT_TRUE(stopped.leftOut.empty()) << "a stop is no failure to report";

    TempDir folder;
    const wxString path = folder.File(wxT("camera.jpg"));
    const Exiv2::ExifData camera = CameraExif(8, 8);
    FixtureOptions options;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(path, 8, 8, options));
    EXPECT_TRUE(SourceMetadata(path, stopAsked).IsEmpty());
    stop = false;
    EXPECT_TRUE(SourceMetadata(path, stopAsked).HasExif());
}

} // namespace
