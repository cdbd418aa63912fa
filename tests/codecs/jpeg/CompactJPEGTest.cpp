// The compact JPEG encoder computes the coefficients itself and hands them to
// libjpeg: they must be the library's own, and a baseline file the library's
// optimised encoding of the same pixels.

#include "codecs/jpeg/CompactJPEG.h"
#include "codecs/common/RowProgress.h"
#include "codecs/jpeg/JPEGBlockTransform.h"
#include "codecs/jpeg/JPEGErrorManager.h"
#include "codecs/jpeg/qlJPEGHandler.h"
#include "codecs/qlImage.h"
#include "tests/codecs/CodecTestSupport.h"
#include "tests/support/EncodeJpegToMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <jpeglib.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using Sample = std::function<unsigned char(std::uint32_t x, std::uint32_t y, int channel)>;

// Each component's quantised blocks, row after row, as the file stores them.
struct Coefficients
{
    int components = 0;
    bool progressive = false;
    std::vector<std::vector<JCOEF>> blocks;
    std::vector<unsigned int> across;
};

struct DecompressGuard
{
    jpeg_decompress_struct* info;
    ~DecompressGuard() { jpeg_destroy_decompress(info); }
};

Coefficients ReadCoefficients(const std::string& jpeg)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    DecompressGuard guard{&info};
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    Coefficients result;
    result.components = info.num_components;
    result.progressive = info.progressive_mode != 0;
    for (int c = 0; c < info.num_components; ++c)
    {
        const jpeg_component_info& component = info.comp_info[c];
        std::vector<JCOEF> blocks;
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row)
        {
            JBLOCKARRAY line = (*info.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
            for (JDIMENSION col = 0; col < component.width_in_blocks; ++col)
                blocks.insert(blocks.end(), line[0][col], line[0][col] + DCTSIZE2);
        }
        result.blocks.push_back(std::move(blocks));
        result.across.push_back(component.width_in_blocks);
    }
    jpeg_finish_decompress(&info);
    return result;
}

// Names the first block that differs, for a readable failure.
void ExpectSameCoefficients(const Coefficients& ours, const Coefficients& library)
{
    ASSERT_EQ(ours.components, library.components);
    for (int c = 0; c < ours.components; ++c)
    {
        ASSERT_EQ(ours.blocks[c].size(), library.blocks[c].size()) << "component " << c;
        for (size_t i = 0; i < ours.blocks[c].size(); ++i)
            if (ours.blocks[c][i] != library.blocks[c][i])
            {
                const size_t block = i / DCTSIZE2;
                ADD_FAILURE() << "component " << c << ", block (" << block % ours.across[c] << ", "
                              << block / ours.across[c] << "), coefficient " << i % DCTSIZE2 << ": "
                              << ours.blocks[c][i] << " instead of " << library.blocks[c][i];
                return;
            }
    }
}

// Each scan starts with its marker, which entropy-coded data never holds.
int Scans(const std::string& jpeg)
{
    int scans = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i)
        scans += static_cast<unsigned char>(jpeg[i]) == 0xFF &&
                 static_cast<unsigned char>(jpeg[i + 1]) == 0xDA;
    return scans;
}

qlImage MakeImage(int width, int height, const Sample& sample, bool grey)
{
    qlImage image;
    qlImage::CreateUninitialised(image, width, height);
    unsigned char* data = image.GetData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                *data++ = sample(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                 grey ? 0 : c);
    image.SetGreyscale(grey);
    return image;
}

// The compact encoder with a choice of its own, set up as the handler sets
// the library up; empty when the library failed.
struct CompressGuard
{
    jpeg_compress_struct* info;
    ~CompressGuard() { jpeg_destroy_compress(info); }
};

bool EncodeChoice(jpeg_compress_struct* info, JPEGErrorManager* errors, const qlImage& image,
                  int quality, const CompactJpegChoice& choice) noexcept
{
    info->err = SetupJPEGErrorManager(errors, true);
    if (setjmp(errors->setjmpBuffer))
        return false;
    info->image_width = static_cast<JDIMENSION>(image.GetWidth());
    info->image_height = static_cast<JDIMENSION>(image.GetHeight());
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    if (image.IsGreyscale())
        jpeg_set_colorspace(info, JCS_GRAYSCALE);
    jpeg_set_quality(info, quality, TRUE);
    const CompactJpegPixels pixels = {image.GetData(), image.GetWidth(), image.GetHeight(),
                                      nullptr};
    return WriteCompactJpeg(info, pixels, choice, nullptr, 0);
}

std::string EncodeWithChoice(const qlImage& image, int quality, const CompactJpegChoice& choice)
{
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    JPEGErrorManager errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&errors.pub);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    bool ok;
    {
        CompressGuard guard{&info};
        ok = EncodeChoice(&info, &errors, image, quality, choice);
    }
    std::string bytes = ok ? std::string(reinterpret_cast<char*>(buffer), size) : std::string();
    std::free(buffer);
    return bytes;
}

std::string SaveCompact(qlImage& image, int quality, bool compact, bool baseline)
{
    image.SetOption(wxIMAGE_OPTION_QUALITY, quality);
    image.SetOption(qlImageHandler::CompactJpegOption, compact ? 1 : 0);
    image.SetOption(qlImageHandler::CompactJpegBaselineOption, baseline ? 1 : 0);
    std::string bytes;
    EXPECT_TRUE(SaveToMemory(JpegHandler(), image, &bytes));
    return bytes;
}

// Noise that hits every coefficient and the clamps of the colour formula.
Sample Noise(unsigned seed)
{
    auto table = std::make_shared<std::vector<unsigned char>>(1 << 16);
    std::mt19937 random(seed);
    for (unsigned char& value : *table)
        value = static_cast<unsigned char>(random() & 0xFF);
    return [table](std::uint32_t x, std::uint32_t y, int c)
    { return (*table)[((y * 977 + x * 3 + static_cast<std::uint32_t>(c)) * 7919) & 0xFFFF]; };
}

// Soft gradients, a hard edge and a fine texture, as photographs have.
unsigned char Photo(std::uint32_t x, std::uint32_t y, int c)
{
    const double base = 120 + 90 * std::sin(x * 0.05 + c) * std::cos(y * 0.07 - c);
    const double edge = (x + y / 2) % 40 < 20 ? 25 : -25;
    const double texture = ((x * 13 + y * 7) % 5) * 3.0;
    const double value = base + edge + texture;
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The left third of the picture from a photograph on disk, cut to an odd
// size; empty when it cannot be read.
std::vector<unsigned char> PhotoCrop(const wxString& path, int width, int height)
{
    wxImage photo;
    if (!photo.LoadFile(path) || photo.GetWidth() < width || photo.GetHeight() < height)
        return {};
    const wxImage crop = photo.GetSubImage(
        wxRect((photo.GetWidth() - width) / 3, (photo.GetHeight() - height) / 2, width, height));
    return std::vector<unsigned char>(crop.GetData(), crop.GetData() + width * height * 3);
}

} // namespace

TEST(CompactJpeg, CoefficientsAndFilesAreTheLibrarysOwnOptimisedEncoding)
{
    struct Case
    {
        const char* what;
        int width, height;
        Sample sample;
        bool grey;
        int quality;
        bool baseline;
    };
    const Case kCases[] = {
        {"noise, one pixel", 1, 1, Noise(1), false, 85, false},
        {"noise, odd size", 37, 29, Noise(2), false, 85, false},
        {"noise, q100", 33, 17, Noise(3), false, 100, true},
        {"noise, q10", 40, 24, Noise(4), false, 10, false},
        {"photo, MCU edges", 129, 95, Photo, false, 60, false},
        {"photo, baseline", 150, 71, Photo, false, 95, true},
        {"photo, grey", 71, 66, Photo, true, 85, false},
        {"noise, grey baseline", 23, 9, Noise(5), true, 75, true},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        qlImage image = MakeImage(c.width, c.height, c.sample, c.grey);
        CompactJpegChoice plain;
        plain.progressive = !c.baseline;
        plain.tunedTables = false;
        plain.lumaRounding = 0.5;
        plain.chromaLoneOnes = 0;
        const std::string ours = EncodeWithChoice(image, c.quality, plain);
        ASSERT_FALSE(ours.empty());

        JpegEncoding library;
        library.width = static_cast<std::uint32_t>(c.width);
        library.height = static_cast<std::uint32_t>(c.height);
        library.inputSpace = c.grey ? JCS_GRAYSCALE : JCS_RGB;
        library.sample = c.sample;
        library.quality = c.quality;
        library.optimize = true;
        const std::string reference = EncodeJpegToMemory(library);

        const Coefficients coefficients = ReadCoefficients(ours);
        EXPECT_EQ(coefficients.progressive, !c.baseline);
        ExpectSameCoefficients(coefficients, ReadCoefficients(reference));
        if (c.baseline)
        {
            // The same coefficients, tables and headers: the same bytes.
            EXPECT_TRUE(ours == reference) << ours.size() << " bytes against " << reference.size();
        }
        else
        {
            // Our scan script: the luma's DC, the chroma's, the luma's AC
            // in three bands, then each chroma's.
            EXPECT_EQ(Scans(ours), c.grey ? 4 : 7);
        }

        // Without the option the output stays the library's plain baseline.
        library.optimize = false;
        library.progressive = false;
        EXPECT_TRUE(SaveCompact(image, c.quality, false, c.baseline) ==
                    EncodeJpegToMemory(library));
    }
}

TEST(CompactJpeg, CoefficientsOfRealPhotographsAreTheLibrarysOwn)
{
    PIXMORA_REQUIRE_SHARED_IMAGES();
    const wxString folder = SharedImagesDir();
    wxArrayString files;
    wxDir::GetAllFiles(folder, &files, wxT("*.jpg"), wxDIR_FILES);
    files.Sort();
    if (files.empty())
        GTEST_SKIP() << "no JPEG photographs in " << folder;
    int compared = 0;
    for (size_t i = 0; i < files.size() && compared < 3; ++i)
    {
        const int width = 203, height = 157;
        const std::vector<unsigned char> pixels = PhotoCrop(files[i], width, height);
        if (pixels.empty())
            continue;
        SCOPED_TRACE(files[i].ToStdString());
        const Sample sample = [&](std::uint32_t x, std::uint32_t y, int c)
        { return pixels[(size_t(y) * width + x) * 3 + size_t(c)]; };
        for (int quality : {70, 90})
        {
            qlImage image = MakeImage(width, height, sample, false);
            CompactJpegChoice plain;
            plain.tunedTables = false;
            plain.lumaRounding = 0.5;
            plain.chromaLoneOnes = 0;
            JpegEncoding library;
            library.width = width;
            library.height = height;
            library.sample = sample;
            library.quality = quality;
            ExpectSameCoefficients(ReadCoefficients(EncodeWithChoice(image, quality, plain)),
                                   ReadCoefficients(EncodeJpegToMemory(library)));
        }
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "no photograph in " << folder << " could be read";
}

TEST(CompactJpeg, ClearLoneOnesLeavesTheDcOfBlocksWithAFewOnesOnly)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> ac; // (natural index, value)
        int limit;
        bool cleared;
    };
    const Case kCases[] = {
        {"two ones", {{1, 1}, {63, -1}}, 2, true},
        {"one one", {{9, -1}}, 2, true},
        {"three ones over a limit of two", {{1, 1}, {2, 1}, {8, -1}}, 2, false},
        {"three ones within a limit of three", {{1, 1}, {2, 1}, {8, -1}}, 3, true},
        {"a two", {{5, 2}}, 2, false},
        {"a one beside a minus two", {{5, 1}, {40, -2}}, 2, false},
        {"no AC", {}, 2, false},
        {"a limit of none", {{1, 1}}, 0, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        std::int16_t block[64] = {};
        block[0] = -37;
        for (const auto& [k, value] : c.ac)
            block[k] = static_cast<std::int16_t>(value);
        std::int16_t before[64];
        std::copy(block, block + 64, before);
        EXPECT_EQ(JpegBlocks::ClearLoneOnes(block, c.limit), c.cleared);
        EXPECT_EQ(block[0], -37);
        for (int k = 1; k < 64; ++k)
            EXPECT_EQ(block[k], c.cleared ? 0 : before[k]) << "at " << k;
    }
}

TEST(CompactJpeg, OnlyChromaBlocksLoseTheirLoneOnes)
{
    const qlImage image = MakeImage(203, 157, Photo, false);
    CompactJpegChoice kept;
    kept.chromaLoneOnes = 0;
    const Coefficients all = ReadCoefficients(EncodeWithChoice(image, 75, kept));
    const Coefficients cleared = ReadCoefficients(EncodeWithChoice(image, 75, CompactJpegChoice()));
    ASSERT_EQ(all.components, 3);
    ASSERT_EQ(cleared.components, 3);
    // Blocks of one or two values of 1 or -1 in their AC, and no other.
    const auto lone = [](const JCOEF* block)
    {
        int nonzero = 0;
        for (int k = 1; k < 64; ++k)
        {
            if (block[k] > 1 || block[k] < -1)
                return false;
            nonzero += block[k] != 0;
        }
        return nonzero == 1 || nonzero == 2;
    };
    EXPECT_EQ(cleared.blocks[0], all.blocks[0]) << "the luma is as quantised";
    for (int c = 1; c < 3; ++c)
    {
        SCOPED_TRACE(c);
        ASSERT_EQ(cleared.blocks[c].size(), all.blocks[c].size());
        int had = 0;
        for (size_t at = 0; at < all.blocks[c].size(); at += 64)
        {
            const JCOEF* before = &all.blocks[c][at];
            const JCOEF* after = &cleared.blocks[c][at];
            EXPECT_FALSE(lone(after)) << "block " << at / 64;
            EXPECT_EQ(after[0], before[0]);
            if (lone(before))
            {
                ++had;
                EXPECT_TRUE(std::all_of(after + 1, after + 64, [](JCOEF v) { return v == 0; }));
            }
            else
                EXPECT_TRUE(std::equal(before, before + 64, after)) << "block " << at / 64;
        }
        EXPECT_GT(had, 0) << "the picture has no such block to clear";
    }
}

TEST(CompactJpeg, ForwardDctIsTheTransformItApproximates)
{
    // Against the defining sum, within the integer transform's rounding.
    std::mt19937 random(7);
    for (int trial = 0; trial < 50; ++trial)
    {
        unsigned char block[64];
        for (unsigned char& sample : block)
            sample = static_cast<unsigned char>(random() & 0xFF);
        std::int32_t ours[64];
        JpegBlocks::ForwardDct(block, 8, ours);
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
            {
                double sum = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        sum += (block[8 * y + x] - 128.0) * std::cos((2 * x + 1) * u * M_PI / 16) *
                               std::cos((2 * y + 1) * v * M_PI / 16);
                const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
                const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
                const double exact = 0.25 * cu * cv * sum * 8;
                EXPECT_NEAR(ours[8 * v + u], exact, 8.0)
                    << "trial " << trial << " (" << u << ", " << v << ")";
            }
    }
}

TEST(CompactJpeg, ForwardDctGivesTheSameIntegersOnEveryProcessor)
{
    // The vector build against the portable one, on a strided block with
    // every sample value and the extremes of the level shift.
    std::mt19937 random(3);
    for (int trial = 0; trial < 200; ++trial)
    {
        unsigned char samples[8 * 13];
        for (unsigned char& sample : samples)
            sample = static_cast<unsigned char>(trial < 2 ? trial * 255 : random() & 0xFF);
        std::int32_t fast[64], portable[64];
        JpegBlocks::ForwardDct(samples + 3, 13, fast);
        JpegBlocks::ForwardDctPortable(samples + 3, 13, portable);
        for (int k = 0; k < 64; ++k)
            ASSERT_EQ(fast[k], portable[k]) << "trial " << trial << ", coefficient " << k;
    }
}

TEST(CompactJpeg, WaitsForRowsAndStopsWhenTheyEnd)
{
    qlImage image = MakeImage(64, 48, Photo, false);
    const std::string whole = SaveCompact(image, 85, true, false);
    auto* handler = dynamic_cast<qlJPEGHandler*>(JpegHandler());
    ASSERT_NE(handler, nullptr);

    RowProgress all;
    all.Publish(48);
    // Every row final: the same bytes as the plain save.
    {
        wxMemoryOutputStream stream;
        ASSERT_TRUE(handler->SaveRows(&image, stream, all));
        std::string bytes(static_cast<size_t>(stream.GetLength()), '\0');
        stream.CopyTo(bytes.data(), bytes.size());
        EXPECT_TRUE(bytes == whole);
    }
    // The rows end half way: no file.
    RowProgress half;
    half.Publish(20);
    half.End();
    wxMemoryOutputStream stream;
    EXPECT_FALSE(handler->SaveRows(&image, stream, half, false));
}

TEST(CompactJpeg, OutputsDecodeWithDjpegAndImageMagick)
{
    const bool haveDjpeg = wxFileExists(wxT("/usr/bin/djpeg"));
    const bool haveMagick = wxFileExists(wxT("/usr/bin/convert"));
    if (!haveDjpeg && !haveMagick)
        GTEST_SKIP() << "neither djpeg nor ImageMagick's convert is installed";
    TempDir dir;
    for (bool baseline : {false, true})
        for (bool grey : {false, true})
        {
            SCOPED_TRACE(std::string(baseline ? "baseline" : "progressive") +
                         (grey ? ", grey" : ", colour"));
            qlImage image = MakeImage(91, 53, Photo, grey);
            const std::string bytes = SaveCompact(image, 80, true, baseline);
            const wxString path = dir.File(wxT("compact.jpg"));
            std::ofstream(path.ToStdString(), std::ios::binary) << bytes;
            // The toolkit reads it back, and the progressive and baseline
            // files hold the same coefficients: the same pixels.
            wxImage decoded, other;
            ASSERT_TRUE(LoadFromMemory(JpegHandler(), decoded, bytes));
            ASSERT_TRUE(
                LoadFromMemory(JpegHandler(), other, SaveCompact(image, 80, true, !baseline)));
            ASSERT_EQ(decoded.GetWidth(), 91);
            ASSERT_EQ(decoded.GetHeight(), 53);
            EXPECT_EQ(std::memcmp(decoded.GetData(), other.GetData(), 91 * 53 * 3), 0);
            double error = 0;
            for (int i = 0; i < 91 * 53 * 3; ++i)
                error += std::abs(decoded.GetData()[i] - image.GetData()[i]);
            EXPECT_LT(error / (91 * 53 * 3), 6.0);
            const std::string quoted = "'" + path.ToStdString() + "'";
            const std::string out = dir.File(wxT("out.pnm")).ToStdString();
            const char* header = grey ? "P5\n91 53\n255\n" : "P6\n91 53\n255\n";
            auto expectHeader = [&](const char* tool)
            {
                std::ifstream in(out, std::ios::binary);
                std::string start(std::strlen(header), '\0');
                in.read(start.data(), static_cast<std::streamsize>(start.size()));
                EXPECT_EQ(start, header) << tool;
                std::remove(out.c_str());
            };
            if (haveDjpeg)
            {
                EXPECT_EQ(std::system(("djpeg -pnm " + quoted + " > '" + out + "'").c_str()), 0);
                expectHeader("djpeg");
            }
            if (haveMagick)
            {
                EXPECT_EQ(
                    std::system(("/usr/bin/convert " + quoted + " '" +
                                 (grey ? std::string("pgm:") : std::string("ppm:")) + out + "'")
                                    .c_str()),
                    0);
                expectHeader("ImageMagick");
            }
        }
}

namespace
{

// butteraugli_main's 3-norm of a JPEG against the PPM it was made from; a
// negative number when it could not be read.
double Butteraugli(const std::string& reference, const std::string& jpeg)
{
    FILE* pipe =
        popen(("butteraugli_main '" + reference + "' '" + jpeg + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    double norm = -1;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        std::sscanf(line, "3-norm: %lf", &norm);
    pclose(pipe);
    return norm;
}

} // namespace

TEST(CompactJpeg, SmallerAtEveryQualityAndLooksAsGood)
{
    if (!wxFileExists(wxT("/usr/bin/butteraugli_main")))
        GTEST_SKIP() << "butteraugli_main (libjxl-devtools) is not installed";
    // Smooth shading, edges and texture, as a photograph has.
    const int width = 256, height = 192;
    const Sample sample = [](std::uint32_t x, std::uint32_t y, int c)
    {
        const double sky = 60 + 120 * y / 192.0 + 20 * c;
        const double leaves = 30 * std::sin(x * 0.9 + c) * std::sin(y * 1.3) * (y > 96);
        const double edge = (x / 40 + y / 50) % 2 ? 20 : -20;
        const double value = sky + leaves + edge + Photo(x, y, c) * 0.2 - 25;
        return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
    };
    qlImage image = MakeImage(width, height, sample, false);
    TempDir dir;
    const std::string reference = dir.File(wxT("reference.ppm")).ToStdString();
    {
        std::ofstream out(reference, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(image.GetData()), width * height * 3);
    }
    for (int quality : {60, 75, 85, 95})
    {
        SCOPED_TRACE(quality);
        const std::string today = SaveCompact(image, quality, false, false);
        const std::string compact = SaveCompact(image, quality, true, false);
        EXPECT_LT(compact.size(), today.size());
        const std::string todayPath = dir.File(wxT("today.jpg")).ToStdString();
        const std::string compactPath = dir.File(wxT("compact.jpg")).ToStdString();
        std::ofstream(todayPath, std::ios::binary) << today;
        std::ofstream(compactPath, std::ios::binary) << compact;
        const double todayDistance = Butteraugli(reference, todayPath);
        const double compactDistance = Butteraugli(reference, compactPath);
        ASSERT_GT(todayDistance, 0);
        ASSERT_GT(compactDistance, 0);
        EXPECT_LE(compactDistance, todayDistance * 1.05)
            << compact.size() << " bytes against " << today.size();
    }
}

TEST(CompactJpeg, TunedTablesNeverCoarsenAsTheQualityRises)
{
    // The step growth above quality 80 works against the library's scaling:
    // a higher quality number must still mean no coarser step anywhere.
    unsigned int previousLuma[64], previousChroma[64];
    JpegBlocks::TunedTables(1, previousLuma, previousChroma);
    for (int quality = 2; quality <= 100; ++quality)
    {
        SCOPED_TRACE(quality);
        unsigned int luma[64], chroma[64];
        JpegBlocks::TunedTables(quality, luma, chroma);
        for (int k = 0; k < 64; ++k)
        {
            EXPECT_LE(luma[k], previousLuma[k]) << k;
            EXPECT_LE(chroma[k], previousChroma[k]) << k;
            EXPECT_GE(luma[k], 1u);
            EXPECT_LE(chroma[k], 255u);
        }
        std::copy(luma, luma + 64, previousLuma);
        std::copy(chroma, chroma + 64, previousChroma);
    }
}
