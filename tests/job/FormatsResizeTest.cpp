#include "codecs/ImageFormat.h"
#include "codecs/common/SrgbProfile.h"
#include "codecs/qlImage.h"
#include "job/ResizeFile.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <exiv2/exif.hpp>
#include <exiv2/image.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

/// 48 x 32 stored, grey but for a red block at the stored top left and a
/// half-transparent band at the bottom; tagged Orientation 6, so a viewer
/// shows it 32 x 48 with the block at the top right.
qlImage MakeTaggedSource()
{
    qlImage image;
    static_cast<wxImage&>(image) = wxImage(48, 32);
    image.SetAlpha();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
        {
            const bool block = x < 16 && y < 12;
            image.SetRGB(x, y, block ? 230 : 120, block ? 20 : 120, block ? 20 : 120);
            image.SetAlpha(x, y, y >= 28 ? 128 : 255);
        }
    const std::vector<unsigned char>& profile = SrgbProfile();
    image.SetICCProfile(profile.data(), static_cast<std::uint32_t>(profile.size()));
    Exiv2::ExifData exif = CameraExif(48, 32);
    exif["Exif.Image.Orientation"] = std::uint16_t(6);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, nullptr, 0, Exiv2::littleEndian, exif);
    image.SetExif(std::string(blob.begin(), blob.end()));
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Pixmora's tester";
    xmp["Xmp.tiff.Orientation"] = "6";
    std::string packet;
    EXPECT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
    image.SetXmp(packet);
    return image;
}

struct OutputMetadata
{
    std::map<std::string, std::string> exif;
    std::map<std::string, std::string> xmp;
};

/// What the output holds, read as each format's handler or the metadata
/// library reads it.
OutputMetadata ReadOutputMetadata(const wxString& path, const qlImage& loaded)
{
    OutputMetadata found;
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    if (loaded.IsMetadataRead())
    {
        const std::string& block = loaded.GetExif();
        if (!block.empty())
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.data()),
                                      static_cast<std::uint32_t>(block.size()));
        if (!loaded.GetXmp().empty())
            Exiv2::XmpParser::decode(xmp, loaded.GetXmp());
    }
    else if (const std::unique_ptr<Exiv2::Image> image = ReadMetadata(path))
    {
        exif = image->exifData();
        xmp = image->xmpData();
    }
    for (const char* key : {"Exif.Image.Orientation", "Exif.Photo.PixelXDimension",
                            "Exif.Photo.PixelYDimension", "Exif.Image.Make"})
    {
        const auto tag = exif.findKey(Exiv2::ExifKey(key));
        if (tag != exif.end())
            found.exif[key] = tag->toString();
    }
    for (const char* key : {"Xmp.dc.creator", "Xmp.tiff.Orientation"})
    {
        const auto property = xmp.findKey(Exiv2::XmpKey(key));
        if (property != xmp.end())
            found.xmp[key] = property->toString();
    }
    return found;
}

TEST(FormatsResize, EachFormatTurnsUprightAndCarriesProfileExifXmpAndAlphaToEveryOther)
{
    struct Format
    {
        const char* extension;
        wxBitmapType type;
        bool holdsAlpha;
        bool lossy;
        /// Readers of the format turn by its own box or codestream field,
        /// never by the Exif tag, which our writers leave there: the
        /// stored picture is what is shown.
        bool turnsByItsOwnField = false;
    };
    const Format kSources[] = {
        {"png", wxBITMAP_TYPE_PNG, true, false},
        {"webp", InfoOf(ImageFormat::WebP).type, true, true},
        {"avif", InfoOf(ImageFormat::Avif).type, true, true, true},
        {"jxl", InfoOf(ImageFormat::JpegXl).type, true, true, true},
    };
    const Format kOutputs[] = {
        {"png", wxBITMAP_TYPE_PNG, true, false},      {"webp", InfoOf(ImageFormat::WebP).type, true, true},
        {"avif", InfoOf(ImageFormat::Avif).type, true, true}, {"jxl", InfoOf(ImageFormat::JpegXl).type, true, true},
        {"jpg", wxBITMAP_TYPE_JPEG, false, true},     {"tif", wxBITMAP_TYPE_TIF, true, false},
    };
    TempDir folder;
    for (const Format& from : kSources)
    {
        const wxString source = folder.File(wxString("source.") + from.extension);
        qlImage made = MakeTaggedSource();
        // Lossy sources at their best, so that the corner block stays clear.
        made.SetOption(wxIMAGE_OPTION_QUALITY, 100);
        ASSERT_TRUE(made.SaveFile(source, from.type)) << from.extension;
        for (const Format& to : kOutputs)
        {
            SCOPED_TRACE(std::string(from.extension) + " -> " + to.extension);
            const wxString output = folder.File(wxString("out.") + to.extension);
            ResizeRequest request;
            request.value = 16; // on the shown axes: 16 x 24, or 16 x 10
            request.quality = 95;
            ResizeResult result;
            std::vector<wxString> errors;
            {
                RecordingLog log;
                result = ResizeFile(source, output, request);
                errors = log.Errors();
            }
            ASSERT_EQ(result.status, ResizeResult::Status::Written)
                << result.reason.utf8_string() << " "
                << (errors.empty() ? std::string() : errors[0].utf8_string());
            qlImage image;
            ASSERT_TRUE(LoadImage(output, image));
            const bool stored = from.turnsByItsOwnField;
            const int height = stored ? 10 : 24;
            EXPECT_EQ(image.GetWidth(), 16);
            ASSERT_EQ(image.GetHeight(), height);
            // The red block is at the top right once turned.
            const int tolerance = to.lossy || from.lossy ? 40 : 4;
            const int blockX = stored ? 2 : 13;
            EXPECT_NEAR(image.GetRed(blockX, 2), 230, tolerance);
            EXPECT_NEAR(image.GetGreen(blockX, 2), 20, tolerance);
            EXPECT_NEAR(image.GetRed(stored ? 13 : 2, stored ? 5 : 20), 120, tolerance);
            EXPECT_EQ(image.HasAlpha(), to.holdsAlpha && from.holdsAlpha);
            if (image.HasAlpha())
            {
                // The half-transparent band ran along the stored bottom: it
                // is the left edge once turned.
                EXPECT_NEAR(stored ? image.GetAlpha(8, 9) : image.GetAlpha(0, 12), 128, 40);
                EXPECT_NEAR(image.GetAlpha(stored ? 8 : 12, stored ? 2 : 12), 255, 12);
            }
            // A lossy JPEG XL file is read back as sRGB without its profile
            // (see qlJXLHandler); the profile here is sRGB's.
            const std::string srgb(SrgbProfile().begin(), SrgbProfile().end());
            EXPECT_TRUE(std::string(to.extension) == "jxl" || Profile(image) == srgb);
            const OutputMetadata metadata = ReadOutputMetadata(output, image);
            EXPECT_EQ(metadata.exif, (std::map<std::string, std::string>{
                                         {"Exif.Image.Orientation", "1"},
                                         {"Exif.Photo.PixelXDimension", "16"},
                                         {"Exif.Photo.PixelYDimension", std::to_string(height)},
                                         {"Exif.Image.Make", "Quillon"}}));
            EXPECT_EQ(metadata.xmp,
                      (std::map<std::string, std::string>{{"Xmp.dc.creator", "Pixmora's tester"},
                                                          {"Xmp.tiff.Orientation", "1"}}));
        }
    }
}

TEST(FormatsResize, OutputsInTheSourcesFormatSayWhenItCouldNotBeKept)
{
    // A HEIF source whose own format is asked for becomes JPEG, as the
    // output rule names it, and the result says why.
    TempDir folder;
    qlImage made = MakeTaggedSource();
    ASSERT_TRUE(made.SaveFile(folder.File("source.avif"), InfoOf(ImageFormat::Avif).type));
    // The HEIF handler reads AVIF files under any name: an AVIF picture
    // named .heic stands for a phone's photo here.
    ASSERT_TRUE(wxRenameFile(folder.File("source.avif"), folder.File("IMG_0001.heic")));
    ResizeRequest request;
    request.value = 16;
    request.outputFormat = OutputFormat::Source;
    const ResizeResult result =
        ResizeFile(folder.File("IMG_0001.heic"), folder.File("IMG_0001.jpg"), request);
    EXPECT_EQ(result.status, ResizeResult::Status::Written);
    EXPECT_EQ(result.reason.utf8_string(), "saved as JPEG: HEIF files are read but not written");
    request.outputFormat = OutputFormat::Jpeg;
    EXPECT_EQ(ResizeFile(folder.File("IMG_0001.heic"), folder.File("IMG_0002.jpg"), request)
                  .reason.utf8_string(),
              "");
}

} // namespace
