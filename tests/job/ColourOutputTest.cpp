/*
 * Resizes generated and shared source images with ResizeFile and reads each JPEG or TIFF output
 * back through libjpeg or libtiff directly, so the project's own codecs cannot mask a fault.
 * ReadOutput picks the reader by extension and fills an OutputColour with the channel count as
 * stored, the embedded ICC profile bytes and decoded 8-bit RGB pixels. ResizeToHalf gives every
 * case the same request, and GreyJpeg builds one-channel sources with or without a profile. The
 * tests compare channels, profiles, patch colours, the result's reason text and the log lines
 * against what each kind of source should produce.
 */
#include "job/ResizeFile.h"
#include "tests/codecs/ColourFixtures.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/EncodeJpegToMemory.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

namespace
{

/// An output as libjpeg or libtiff reads it, without the project's codecs.
struct OutputColour
{
    // Set only once decoding has finished, so callers assert it before trusting any other field.
    bool read = false;
    int channels = 0;
    // Raw ICC bytes as embedded in the output; empty when the file carries none.
    std::string profile;
    int width = 0;
    int height = 0;
    // Row-major from the top-left, three bytes per pixel, whatever the file's own channel count.
    std::vector<unsigned char> rgb;
};

OutputColour ReadJpegOutput(const std::string& bytes)
{
    OutputColour output;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Must come before jpeg_read_header, or the APP2 markers are discarded and
    // jpeg_read_icc_profile finds no profile; 0xFFFF keeps each marker whole.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // Read before out_color_space is changed, so it is the count stored in the file: 1 for grey,
    // not the 3 the decoder is about to produce.
    output.channels = cinfo.num_components;
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    // The library joins the profile's chunks into one malloc'd buffer that the caller must free,
    // hence the copy and std::free.
    if (jpeg_read_icc_profile(&cinfo, &profile, &length))
    {
        output.profile.assign(reinterpret_cast<const char*>(profile), length);
        std::free(profile);
    }
    // Asking for RGB decodes a grey file to three equal bytes per pixel, so rgb has the same
    // layout for every output.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    output.width = static_cast<int>(cinfo.output_width);
    output.height = static_cast<int>(cinfo.output_height);
    output.rgb.resize(std::size_t(output.width) * output.height * 3);
    // output_scanline counts rows already read, so each call writes the next row at its own
    // offset.
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = output.rgb.data() + std::size_t(cinfo.output_scanline) * output.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    output.read = true;
    return output;
}

OutputColour ReadTiffOutput(const wxString& path)
{
    OutputColour output;
    // The deleter closes the file on every return path, including the early returns below.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.utf8_str(), "r"),
                                                [](TIFF* t) { TIFFClose(t); });
    // An unopenable file leaves read false, which the tests assert.
    if (!tiff)
        return output;
    std::uint16_t samples = 0;
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    output.channels = samples;
    output.width = static_cast<int>(width);
    output.height = static_cast<int>(height);
    std::uint32_t length = 0;
    void* profile = nullptr;
    // The tag yields a length and a pointer into libtiff's storage, so the bytes are copied before
    // the file closes.
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &length, &profile))
        output.profile.assign(static_cast<const char*>(profile), length);
    std::vector<std::uint32_t> raster(std::size_t(width) * height);
    // Converts any layout (grey, MinIsWhite, 16-bit) to packed 8-bit RGBA with the top row first;
    // on failure read stays false.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT,
                                   0))
        return output;
    // Alpha is dropped so TIFF pixels line up with the JPEG reader's.
    for (std::uint32_t word : raster)
    {
        output.rgb.push_back(static_cast<unsigned char>(TIFFGetR(word)));
        output.rgb.push_back(static_cast<unsigned char>(TIFFGetG(word)));
        output.rgb.push_back(static_cast<unsigned char>(TIFFGetB(word)));
    }
    output.read = true;
    return output;
}

OutputColour ReadOutput(const wxString& path)
{
    // The match ignores case; every other name, including ".tif", goes to the TIFF reader.
    return path.Lower().EndsWith(wxT(".jpg")) ? ReadJpegOutput(ReadFileBytes(path))
                                              : ReadTiffOutput(path);
}

// Half size by percent with JPEG quality 95, so the tests vary only the source and the output
// format.
ResizeResult ResizeToHalf(const wxString& source, const wxString& output)
{
    ResizeRequest request;
    request.value = 50;
    request.dimension = ResizeDimension::Percent;
    request.quality = 95;
    return ResizeFile(source, output, request);
}

// A one-channel JPEG of the GreyAt pattern, with the profile in a single APP2 marker when one is
// given.
std::string GreyJpeg(const std::string& profile, int width, int height)
{
    JpegEncoding encoding;
    encoding.width = static_cast<std::uint32_t>(width);
    encoding.height = static_cast<std::uint32_t>(height);
    encoding.inputSpace = JCS_GRAYSCALE;
    encoding.sample = [](std::uint32_t x, std::uint32_t y, int)
    { return GreyAt(static_cast<int>(x), static_cast<int>(y)); };
    if (!profile.empty())
        encoding.markers.push_back({JPEG_APP0 + 2, std::string("ICC_PROFILE\0\1\1", 14) + profile});
    return EncodeJpegToMemory(encoding);
}

TEST(ColourOutput, GreySourcesGiveOneChannelWithTheirOwnProfileOrNone)
{
    const std::string grey = MakeGreyProfile();
    struct Case
    {
        const char* name;
        const char* source;
        std::string bytes;
        bool withProfile;
    };
    const Case kCases[] = {
        {"grey JPEG with profile", "in.jpg", GreyJpeg(grey, 64, 48), true},
        {"grey JPEG", "in.jpg", GreyJpeg(std::string(), 64, 48), false},
        {"8-bit TIFF with profile", "in.tif", MakeGreyTiff(8, false, grey, 64, 48), true},
        {"16-bit TIFF with profile", "in.tif", MakeGreyTiff(16, false, grey, 64, 48), true},
        {"MinIsWhite TIFF with profile", "in.tif", MakeGreyTiff(8, true, grey, 64, 48), true},
        {"16-bit MinIsWhite TIFF", "in.tif", MakeGreyTiff(16, true, std::string(), 64, 48), false},
    };
    TempDir folder;
    for (const Case& c : kCases)
    {
        const wxString source = folder.File(wxString::FromUTF8(c.source));
        ASSERT_TRUE(WriteFileBytes(source, c.bytes));
        for (const char* name : {"out.jpg", "out.tif"})
        {
            SCOPED_TRACE(std::string(c.name) + " -> " + name);
            const wxString output = folder.File(wxString::FromUTF8(name));
            const ResizeResult result = ResizeToHalf(source, output);
            ASSERT_TRUE(result.IsWritten()) << result.reason;
            // An empty reason shows nothing was dropped: a grey profile suits a one-channel
            // output.
            EXPECT_TRUE(result.reason.empty()) << result.reason;
            const OutputColour written = ReadOutput(output);
            ASSERT_TRUE(written.read);
            EXPECT_EQ(written.channels, 1);
            // Compared byte for byte: the source's profile must pass through unchanged, and a
            // source without one must not gain one.
            EXPECT_TRUE(written.profile == (c.withProfile ? grey : std::string()))
                << written.profile.size() << " bytes of profile";
            EXPECT_EQ(written.width, result.targetWidth);
        }
    }
}

TEST(ColourOutput, CmykSourcesWithAProfileGiveTheLibrarysRgbAndAnSRGBProfile)
{
    const std::string press = MakeCmykProfile();
    std::vector<std::vector<unsigned char>> references;
    // The expected RGB of each ink under the press profile, computed apart from the resize code.
    for (const CmykInk& ink : TestPatches())
        references.push_back(ReferenceRgb(press, ink));
    // Patches of 32 pixels become 16: their centres are flat after the resize.
    constexpr int kSide = 32;
    struct Case
    {
        const char* name;
        const char* source;
        std::string bytes;
    };
    const Case kCases[] = {
        {"plain CMYK JPEG", "in.jpg", MakeCmykJpeg(CmykJpegKind::Plain, kSide, press)},
        {"Adobe CMYK JPEG", "in.jpg", MakeCmykJpeg(CmykJpegKind::Adobe, kSide, press)},
        {"Adobe YCCK JPEG", "in.jpg", MakeCmykJpeg(CmykJpegKind::AdobeYcck, kSide, press)},
        {"CMYK TIFF", "in.tif", MakeCmykTiff(kSide, press, false)},
    };
    TempDir folder;
    for (const Case& c : kCases)
    {
        const wxString source = folder.File(wxString::FromUTF8(c.source));
        ASSERT_TRUE(WriteFileBytes(source, c.bytes));
        for (const char* name : {"out.jpg", "out.tif"})
        {
            SCOPED_TRACE(std::string(c.name) + " -> " + name);
            const wxString output = folder.File(wxString::FromUTF8(name));
            const ResizeResult result = ResizeToHalf(source, output);
            ASSERT_TRUE(result.IsWritten()) << result.reason;
            const OutputColour written = ReadOutput(output);
            ASSERT_TRUE(written.read);
            EXPECT_EQ(written.channels, 3);
            EXPECT_EQ(ProfileSpace(written.profile), "RGB ");
            // A profile description may be stored as single-byte or as two-byte characters, so
            // either spelling is accepted.
            EXPECT_TRUE(written.profile.find("sRGB") != std::string::npos ||
                        written.profile.find(std::string("s\0R\0G\0B", 7)) != std::string::npos);
            const int half = kSide / 2;
            for (std::size_t p = 0; p < references.size(); ++p)
            {
                // Patches lie side by side in one band, each half = 16 pixels wide after the
                // resize; the centre of patch 2 is row 8, column 2 * 16 + 8 = 40, so its bytes
                // start at (8 * width + 40) * 3.
                const unsigned char* centre =
                    written.rgb.data() +
                    (std::size_t(half / 2) * written.width + p * half + half / 2) * 3;
                // A colour difference up to 2.0 allows for JPEG loss and conversion rounding.
                EXPECT_LE(DeltaE(centre, references[p].data()), 2.0) << "patch " << p;
            }
        }
    }
}

TEST(ColourOutput, AProfileThatCannotDescribeThePixelsIsLeftOutAndTheResultSaysWhy)
{
    const std::string srgb = MakeSrgbProfile();
    struct Case
    {
        const char* name;
        std::string profile;
        const char* reasonHas; // empty: the profile is kept
    };
    const Case kCases[] = {
        {"Lab profile", MakeLabProfile(), "Lab profile does not describe RGB"},
        {"grey profile", MakeGreyProfile(), "GRAY profile does not describe RGB"},
        {"truncated sRGB", srgb.substr(0, srgb.size() / 2), "cut short"},
        {"sRGB", srgb, ""},
    };
    TempDir folder;
    for (const Case& c : kCases)
    {
        for (const char* source : {"in.jpg", "in.tif"})
        {
            FixtureOptions options;
            options.profile = c.profile;
            // The same source name is rewritten for each case, so the outputs always come from
            // this case's profile.
            ASSERT_TRUE(WriteFixture(folder.File(wxString::FromUTF8(source)), 64, 48, options));
            for (const char* name : {"out.jpg", "out.tif"})
            {
                SCOPED_TRACE(std::string(c.name) + ": " + source + " -> " + name);
                const wxString output = folder.File(wxString::FromUTF8(name));
                ResizeResult result;
                std::vector<wxString> texts;
                {
                    RecordingLog log;
                    result = ResizeToHalf(folder.File(wxString::FromUTF8(source)), output);
                    texts = log.Texts();
                }
                // The metadata library refuses a JPEG whose profile is cut
                // short: the output then goes without Exif data, and says so.
                EXPECT_TRUE(result.status == ResizeResult::Status::Written ||
                            (result.status == ResizeResult::Status::WrittenWithoutExif &&
                             wxString(source) == wxT("in.jpg") && *c.reasonHas != '\0'))
                    << result.reason;
                const OutputColour written = ReadOutput(output);
                ASSERT_TRUE(written.read);
                EXPECT_EQ(written.channels, 3);
                // Only the valid sRGB case has an empty reasonHas: its profile must be copied
                // exactly and no reason given.
                if (*c.reasonHas == '\0')
                {
                    EXPECT_TRUE(written.profile == c.profile);
                    EXPECT_TRUE(result.reason.empty()) << result.reason;
                    continue;
                }
                EXPECT_TRUE(written.profile.empty());
                // The reason text is checked only for Written; the log check below applies to both
                // statuses.
                if (result.status == ResizeResult::Status::Written)
                {
                    EXPECT_TRUE(result.reason.StartsWith(wxT("colour profile not kept: ")))
                        << result.reason;
                    EXPECT_TRUE(result.reason.Contains(c.reasonHas)) << result.reason;
                }
                // The user reads it too, naming the output.
                const wxString line = output + wxT(": colour profile not kept: ");
                // Exactly one matching line, so the message is neither missing nor repeated for
                // this output.
                EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                        [&](const wxString& text) {
                                            return text.StartsWith(line) &&
                                                   text.Contains(c.reasonHas);
                                        }),
                          1);
            }
        }
    }
}

// Resizes every file in the shared images folder to a longer side of 128 and checks that any
// profile an output carries matches its channel count.
TEST(ColourOutput, EverySharedImagesOutputCarriesOnlyAProfileOfItsPixels)
{
    PIXMORA_REQUIRE_SHARED_IMAGES();
    wxArrayString names;
    wxDir::GetAllFiles(SharedImagesDir(), &names, wxEmptyString, wxDIR_FILES);
    int checked = 0, profiles = 0;
    for (const wxString& source : names)
    {
        for (const char* extension : {"jpg", "tif"})
        {
            SCOPED_TRACE((source + wxT(" -> ") + extension).utf8_string());
            TempDir folder;
            const wxString output =
                folder.File(wxFileName(source).GetName() + wxT(".") + extension);
            ResizeRequest request;
            request.value = 128;
            request.dimension = ResizeDimension::LongerSide;
            ResizeResult result;
            {
                RecordingLog log;
                result = ResizeFile(source, output, request);
            }
            // Sources that ResizeFile does not write are skipped rather than failed; only written
            // outputs are counted.
            if (!result.IsWritten())
                continue;
            const OutputColour written = ReadOutput(output);
            ASSERT_TRUE(written.read);
            ++checked;
            if (written.profile.empty())
                continue;
            ++profiles;
            // The four-character colour space signatures from the ICC header, "RGB " padded with a
            // space to four.
            EXPECT_EQ(ProfileSpace(written.profile), written.channels == 1 ? "GRAY" : "RGB ");
        }
    }
    // Ensures the profile check above ran at least once rather than passing because no output
    // carried a profile.
    EXPECT_GT(profiles, 0);
    std::printf("%d outputs checked, %d with a profile\n", checked, profiles);
}

} // namespace
