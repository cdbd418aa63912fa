#include "codecs/common/ProfileForPixels.h"
#include "codecs/common/SrgbProfile.h"
#include "codecs/qlImage.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/codecs/ColourFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace
{

std::string ProfileOf(const qlImage& image)
{
    return std::string(reinterpret_cast<const char*>(image.GetICCProfile()),
                       image.GetICCProfileLength());
}

std::string SrgbBytes()
{
    return std::string(SrgbProfile().begin(), SrgbProfile().end());
}

TEST(ProfileForPixels, KeepsAWholeProfileOfThePixelsColourSpaceOnly)
{
    const std::string srgb = MakeSrgbProfile();
    const std::string grey = MakeGreyProfile();
    std::string padded = srgb;
    padded.append(300, '\0');
    std::string tooManyTags = srgb;
    tooManyTags.replace(128, 4, std::string("\x00\x01\x00\x00", 4));
    const auto withClass = [&srgb](const char* profileClass)
    { return std::string(srgb).replace(12, 4, profileClass); };
    std::string noTags = srgb;
    noTags.replace(128, 4, std::string(4, '\0'));
    // The header's size ends before the tags' data.
    std::string sizeLies = srgb;
    sizeLies.replace(0, 4, std::string("\x00\x00\x00\xC8", 4));
    std::string pastCap = srgb;
    pastCap.resize(kMaxProfileBytes + 1, '\0');
    struct Case
    {
        const char* name;
        std::string profile;
        bool greyscale;
        bool kept;
        const char* reasonHas;
    };
    const Case kCases[] = {
        {"sRGB on RGB", srgb, false, true, ""},
        {"grey on grey", grey, true, true, ""},
        {"padded sRGB on RGB", padded, false, true, ""},
        {"sRGB on grey", srgb, true, false, "RGB profile does not describe grey"},
        {"grey on RGB", grey, false, false, "GRAY profile does not describe RGB"},
        {"Lab on RGB", MakeLabProfile(), false, false, "Lab profile does not describe RGB"},
        {"CMYK on RGB", MakeCmykProfile(), false, false, "CMYK profile does not describe RGB"},
        {"truncated sRGB", srgb.substr(0, srgb.size() - 40), false, false, "cut short"},
        {"header only", srgb.substr(0, 100), false, false, "cut short"},
        {"no signature", std::string(srgb).replace(36, 4, "xxxx"), false, false, "cut short"},
        {"a tag table no reader takes", tooManyTags, false, false, "cut short"},
        {"input class", withClass("scnr"), false, true, ""},
        {"output class", withClass("prtr"), false, true, ""},
        {"colour space class", withClass("spac"), false, true, ""},
        {"named colour class", withClass("nmcl"), false, false, "class nmcl describes no pixels"},
        {"device link class", withClass("link"), false, false, "class link describes no pixels"},
        {"abstract class", withClass("abst"), false, false, "class abst describes no pixels"},
        {"RGB with no tags", noTags, false, false, "no colour transform to sRGB"},
        {"a size that ends before its tags", sizeLies, false, false, "no colour transform"},
        {"past the size kept", pastCap, false, false, "more than the 4194304 kept"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const ProfileVerdict verdict =
            JudgeProfileForPixels(reinterpret_cast<const unsigned char*>(c.profile.data()),
                                  c.profile.size(), c.greyscale);
        EXPECT_EQ(verdict.keep, c.kept);
        EXPECT_TRUE(verdict.reason.Contains(c.reasonHas)) << verdict.reason;
        EXPECT_EQ(verdict.reason.empty(), c.kept);
    }
    // No profile: nothing to keep, nothing to say.
    const ProfileVerdict none = JudgeProfileForPixels(nullptr, 0, false);
    EXPECT_FALSE(none.keep);
    EXPECT_TRUE(none.reason.empty());
}

TEST(SrgbProfile, IsTheLibrarysSRGBWithAFixedDate)
{
    const std::string bytes = SrgbBytes();
    ASSERT_GE(bytes.size(), 128u);
    EXPECT_EQ(ProfileSpace(bytes), "RGB ");
    // Everything but the date the library stamps is its own sRGB.
    std::string own = MakeSrgbProfile();
    own.replace(24, 12, bytes.substr(24, 12));
    EXPECT_TRUE(own == bytes);
    EXPECT_EQ(bytes.substr(24, 12), std::string("\x07\xD0\x00\x01\x00\x01\0\0\0\0\0\0", 12));
}

// The decoded centre of each patch of a row of side x side patches.
std::vector<const unsigned char*> PatchCentres(const wxImage& image, int side)
{
    std::vector<const unsigned char*> centres;
    for (int p = 0; p < static_cast<int>(TestPatches().size()); ++p)
        centres.push_back(image.GetData() +
                          (std::size_t(side / 2) * image.GetWidth() + p * side + side / 2) * 3);
    return centres;
}

void ExpectReferenceColours(const wxImage& image, int side,
                            const std::vector<std::vector<unsigned char>>& references)
{
    const std::vector<const unsigned char*> centres = PatchCentres(image, side);
    for (std::size_t p = 0; p < centres.size(); ++p)
    {
        const std::vector<unsigned char>& reference = references[p];
        EXPECT_LE(DeltaE(centres[p], reference.data()), 2.0)
            << "patch " << p << ": " << int(centres[p][0]) << " " << int(centres[p][1]) << " "
            << int(centres[p][2]) << " instead of " << int(reference[0]) << " " << int(reference[1])
            << " " << int(reference[2]);
    }
}

TEST(CmykThroughItsProfile, JpegAndTiffGiveTheLibrarysColoursAndAnSRGBProfile)
{
    const std::string press = MakeCmykProfile();
    ASSERT_EQ(ProfileSpace(press), "CMYK");
    std::vector<std::vector<unsigned char>> references;
    for (const CmykInk& ink : TestPatches())
        references.push_back(ReferenceRgb(press, ink));
    constexpr int kSide = 16;
    struct Case
    {
        const char* name;
        std::string file;
        wxImageHandler* handler;
    };
    const Case kCases[] = {
        {"plain CMYK JPEG", MakeCmykJpeg(CmykJpegKind::Plain, kSide, press), JpegHandler()},
        {"Adobe CMYK JPEG", MakeCmykJpeg(CmykJpegKind::Adobe, kSide, press), JpegHandler()},
        {"Adobe YCCK JPEG", MakeCmykJpeg(CmykJpegKind::AdobeYcck, kSide, press), JpegHandler()},
        {"CMYK TIFF", MakeCmykTiff(kSide, press, false), TiffHandler()},
        {"CMYK TIFF in planes", MakeCmykTiff(kSide, press, true), TiffHandler()},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        qlImage image;
        ASSERT_TRUE(LoadFromMemory(c.handler, image, c.file));
        EXPECT_FALSE(image.IsGreyscale());
        EXPECT_TRUE(ProfileOf(image) == SrgbBytes());
        ExpectReferenceColours(image, kSide, references);
    }
}

TEST(CmykThroughItsProfile, AJpegWithoutOneKeepsThePlainFormula)
{
    // The same file with its profile cut to a stub: no conversion, no profile.
    const std::string press = MakeCmykProfile();
    std::string stub = MakeCmykJpeg(CmykJpegKind::Adobe, 16, press);
    const std::string withProfile = stub;
    const std::size_t at = stub.find(press);
    ASSERT_NE(at, std::string::npos);
    stub.replace(at + 36, 4, "xxxx"); // no ICC signature
    qlImage converted, plain;
    ASSERT_TRUE(LoadFromMemory(JpegHandler(), converted, withProfile));
    ASSERT_TRUE(LoadFromMemory(JpegHandler(), plain, stub));
    EXPECT_EQ(plain.GetICCProfileLength(), 0u);
    // The press is far from the formula: the two paths differ visibly.
    const unsigned char* cyan = PatchCentres(plain, 16)[2];
    const unsigned char* cyanConverted = PatchCentres(converted, 16)[2];
    EXPECT_GT(DeltaE(cyan, cyanConverted), 5.0);
}

// A grey JPEG's samples, as libjpeg hands them out, and its component count.
std::vector<unsigned char> DecodeGrey(const std::string& jpeg, int& components)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    components = cinfo.num_components;
    cinfo.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    std::vector<unsigned char> samples(std::size_t(cinfo.output_width) * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW row = samples.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return samples;
}

TEST(GreyStaysGrey, AGreyJpegLoadsMarkedAndSavesOneComponentWithItsProfile)
{
    const std::string grey = MakeGreyProfile();
    JpegFixture fixture;
    fixture.width = 24;
    fixture.height = 16;
    fixture.colorSpace = JCS_GRAYSCALE;
    for (int y = 0; y < fixture.height; ++y)
        for (int x = 0; x < fixture.width; ++x)
            fixture.pixels.push_back(GreyAt(x, y));
    fixture.app2.push_back(IccMarker(1, 1, grey));
    const std::string source = WriteJpeg(fixture);
    int components = 0;
    const std::vector<unsigned char> samples = DecodeGrey(source, components);

    qlImage image;
    ASSERT_TRUE(LoadFromMemory(JpegHandler(), image, source));
    EXPECT_TRUE(image.IsGreyscale());
    EXPECT_TRUE(ProfileOf(image) == grey);
    image.SetOption(wxIMAGE_OPTION_QUALITY, 100);
    std::string saved;
    ASSERT_TRUE(SaveToMemory(JpegHandler(), image, &saved));
    const std::vector<unsigned char> written = DecodeGrey(saved, components);
    EXPECT_EQ(components, 1);
    ASSERT_EQ(written.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_NEAR(written[i], samples[i], 1) << "sample " << i;
    qlImage again;
    ASSERT_TRUE(LoadFromMemory(JpegHandler(), again, saved));
    EXPECT_TRUE(ProfileOf(again) == grey);
    EXPECT_TRUE(again.IsGreyscale());

    // The same picture not marked grey is written in colour, as before.
    image.SetGreyscale(false);
    ASSERT_TRUE(SaveToMemory(JpegHandler(), image, &saved));
    DecodeGrey(saved, components);
    EXPECT_EQ(components, 3);
}

struct GreyTiff
{
    int bits;
    bool minIsWhite;
    bool withProfile;
};

TEST(GreyStaysGrey, GreyTiffsLoadMarkedAndSaveOneMinIsBlackChannelWithTheirProfile)
{
    const std::string grey = MakeGreyProfile();
    const GreyTiff kCases[] = {
        {8, false, true}, {16, false, true}, {8, true, true}, {16, true, false}, {8, false, false},
    };
    constexpr int kWidth = 20, kHeight = 12;
    for (const GreyTiff& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.bits) + (c.minIsWhite ? " MinIsWhite" : " MinIsBlack") +
                     (c.withProfile ? " with profile" : ""));
        qlImage image;
        ASSERT_TRUE(
            LoadFromMemory(TiffHandler(), image,
                           MakeGreyTiff(c.bits, c.minIsWhite, c.withProfile ? grey : std::string(),
                                        kWidth, kHeight)));
        EXPECT_TRUE(image.IsGreyscale());
        EXPECT_TRUE(ProfileOf(image) == (c.withProfile ? grey : std::string()));
        // White is white whichever way the file counts.
        const unsigned char* pixel = image.GetData();
        for (int i = 0; i < kWidth * kHeight; ++i, pixel += 3)
        {
            const int expected = c.minIsWhite ? 255 - GreyAt(i % kWidth, i / kWidth)
                                              : GreyAt(i % kWidth, i / kWidth);
            ASSERT_EQ(pixel[0], expected) << "pixel " << i;
            ASSERT_TRUE(pixel[1] == pixel[0] && pixel[2] == pixel[0]) << "pixel " << i;
        }

        std::string saved;
        ASSERT_TRUE(SaveToMemory(TiffHandler(), image, &saved));
        char path[] = "/tmp/pixmora-saved-XXXXXX";
        const int descriptor = mkstemp(path);
        ASSERT_GE(descriptor, 0);
        close(descriptor);
        ASSERT_TRUE(WriteFileBytes(wxString::FromUTF8(path), saved));
        {
            std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path, "r"),
                                                        [](TIFF* t) { TIFFClose(t); });
            ASSERT_TRUE(tiff);
            std::uint16_t photometric = 0, samples = 0, bits = 0;
            TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
            EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
            EXPECT_EQ(samples, 1);
            EXPECT_EQ(bits, 8);
            std::uint32_t length = 0;
            void* profile = nullptr;
            const bool tagged = TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &length, &profile);
            EXPECT_EQ(tagged ? std::string(static_cast<const char*>(profile), length)
                             : std::string(),
                      c.withProfile ? grey : std::string());
            std::vector<unsigned char> row(kWidth);
            for (int y = 0; y < kHeight; ++y)
            {
                ASSERT_EQ(TIFFReadScanline(tiff.get(), row.data(), std::uint32_t(y), 0), 1);
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(row[std::size_t(x)], image.GetData()[(y * kWidth + x) * 3]);
            }
        }
        unlink(path);
    }
}

} // namespace
