/*
 * Checks WriteMetadataToBytes, which takes an already encoded image, an OutputMetadata (Exif plus
 * a comment) and a colour profile, and returns new bytes. The helpers encode a wxImage through
 * ByteOutputStream, open bytes with Exiv2's image factory, and read an Exiv2 image's whole buffer
 * back as a string. The tests cover three things: a PNG that keeps only the given blocks and the
 * profile, TIFF placing the comment in ImageDescription, and the Exiv2 exception for formats or
 * input that cannot carry Exif.
 */
#include "metadata/WriteMetadataToBytes.h"
#include "job/ByteOutputStream.h"
#include "tests/job/JobFixtures.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <vector>
#include <wx/image.h>
#include <wx/mstream.h>

#include <memory>
#include <string>

namespace
{

// EXPECT_TRUE only records a failed save; whatever bytes were written, possibly none, are still
// returned.
std::string Encode(const wxImage& image, wxBitmapType type)
{
    ByteOutputStream stream;
    EXPECT_TRUE(image.SaveFile(stream, type));
    return stream.Bytes();
}

// readMetadata is called here so callers can read Exif, XMP, IPTC, the comment and the profile
// straight away; Exiv2 takes the size as a long.
std::unique_ptr<Exiv2::Image> OpenBytes(const std::string& bytes)
{
    std::unique_ptr<Exiv2::Image> image(
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                  static_cast<long>(bytes.size()))
            .release());
    image->readMetadata();
    return image;
}

// The seek to the start is needed because earlier reads or writes leave the io position elsewhere;
// all io.size() bytes are returned.
std::string ReadBack(Exiv2::Image& image)
{
    Exiv2::BasicIo& io = image.io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    return std::string(reinterpret_cast<const char*>(buffer.pData_),
                       static_cast<size_t>(buffer.size_));
}

// The pixels form a gradient whose channels stay within 0 to 255: at most 23*10 = 230, 15*15 = 225
// and (23+15)*5 = 190.
wxImage Pattern()
{
    wxImage image(24, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            image.SetRGB(x, y, x * 10, y * 15, (x + y) * 5);
    return image;
}

// Bytes an encoder might have written with more than pixels in them: a
// profile, which must survive, and XMP, IPTC and a comment, which must not
// unless given.
TEST(WriteMetadataToBytes, KeepsTheEncodedProfileAndCarriesNothingButTheBlocksGiven)
{
    const std::string profile = FakeProfile(3000);
    std::string encoded;
    {
        // The library reads from these bytes without copying them.
        const std::string plain = Encode(Pattern(), wxBITMAP_TYPE_PNG);
        std::unique_ptr<Exiv2::Image> decorated = OpenBytes(plain);
        Exiv2::DataBuf buffer(reinterpret_cast<const Exiv2::byte*>(profile.data()),
                              static_cast<long>(profile.size()));
        // False asks Exiv2 not to validate the profile, so the fake bytes are accepted as they
        // are.
        decorated->setIccProfile(buffer, false);
        decorated->xmpData()["Xmp.dc.title"] = "not carried";
        decorated->iptcData()["Iptc.Application2.Keywords"] = "not carried";
        decorated->setComment("not carried");
        // writeMetadata rewrites the image's io, and ReadBack then takes the decorated file from
        // that io.
        decorated->writeMetadata();
        encoded = ReadBack(*decorated);
    }

    // Only Exif is given, with no comment, so the XMP, IPTC and comment blocks in encoded must all
    // be gone from the result while the profile stays.
    OutputMetadata metadata;
    metadata.exif["Exif.Image.Make"] = "Quillon";
    metadata.exif["Exif.Photo.PixelXDimension"] = int32_t(24);
    const std::string written = WriteMetadataToBytes(
        encoded, metadata, std::vector<unsigned char>(profile.begin(), profile.end()));

    std::unique_ptr<Exiv2::Image> result = OpenBytes(written);
    EXPECT_EQ(result->exifData()["Exif.Image.Make"].toString(), "Quillon");
    EXPECT_EQ(result->exifData()["Exif.Photo.PixelXDimension"].toLong(), 24);
    ASSERT_TRUE(result->iccProfileDefined());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(result->iccProfile()->pData_),
                          static_cast<size_t>(result->iccProfile()->size_)),
              profile);
    EXPECT_TRUE(result->xmpData().empty());
    EXPECT_TRUE(result->iptcData().empty());
    EXPECT_EQ(result->comment(), "");

    // Decoding with wxWidgets shows the rewritten bytes are still a loadable PNG of the original
    // width.
    wxImage decoded;
    std::unique_ptr<wxInputStream> stream(new wxMemoryInputStream(written.data(), written.size()));
    ASSERT_TRUE(decoded.LoadFile(*stream, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(decoded.GetWidth(), 24);
}

// TIFF has no comment: its description takes the text, unless the Exif data
// has another, which stays.
TEST(WriteMetadataToBytes, ATiffTakesTheCommentAsItsDescriptionWhenThatIsFree)
{
    // With no description, or one equal to the comment, the comment lands in ImageDescription; a
    // different existing description makes the call throw.
    struct Case
    {
        const char* description; // nullptr: none
        bool throws;
    };
    const Case cases[] = {{nullptr, false}, {"A JPEG comment", false}, {"Another text", true}};
    // Encoded once and reused, because WriteMetadataToBytes takes the input by const reference.
    const std::string encoded = Encode(Pattern(), wxBITMAP_TYPE_TIF);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description ? c.description : "no description");
        OutputMetadata metadata;
        metadata.exif["Exif.Image.Make"] = "Quillon";
        if (c.description)
            metadata.exif["Exif.Image.ImageDescription"] = c.description;
        metadata.comment = "A JPEG comment";
        if (c.throws)
        {
            // continue skips the read-back, because no bytes were returned.
            EXPECT_THROW(WriteMetadataToBytes(encoded, metadata, {}), Exiv2::AnyError);
            continue;
        }
        std::unique_ptr<Exiv2::Image> result =
            OpenBytes(WriteMetadataToBytes(encoded, metadata, {}));
        EXPECT_EQ(result->exifData()["Exif.Image.ImageDescription"].toString(), "A JPEG comment");
        EXPECT_EQ(result->exifData()["Exif.Image.Make"].toString(), "Quillon");
    }
}

TEST(WriteMetadataToBytes, FormatsThatCannotCarryExifThrow)
{
    OutputMetadata metadata;
    metadata.exif["Exif.Image.Make"] = "Quillon";
    // Each of these encodes, but Exif cannot be written into it.
    const wxBitmapType types[] = {wxBITMAP_TYPE_XPM, wxBITMAP_TYPE_BMP};
    for (wxBitmapType type : types)
    {
        const std::string encoded = Encode(Pattern(), type);
        EXPECT_THROW(WriteMetadataToBytes(encoded, metadata, {}), Exiv2::AnyError)
            << "type " << type;
    }
    // Empty input is not a recognisable image, so it throws as well.
    EXPECT_THROW(WriteMetadataToBytes(std::string(), metadata, {}), Exiv2::AnyError);
}

} // namespace
