// pixmora-resize --max-size: a file that fits is the one without it, byte
// for byte; one that does not is written at the highest quality that fits,
// its metadata counted; one that cannot fit at the lowest quality is written
// there with a warning; lossless outputs are refused before any work.

#include "tests/cli/ResizeProgram.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/EncodeJpegToMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/filename.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

std::string Narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

/// A 320 x 240 picture of noise and edges, which no quality codes small,
/// with a 3000-byte comment that is written after encoding (JPEG) or with
/// it (WebP does not hold one: left out).
std::string NoisyJpeg()
{
    JpegEncoding encoding;
    encoding.width = 320;
    encoding.height = 240;
    encoding.quality = 95;
    encoding.sample = [](std::uint32_t x, std::uint32_t y, int channel) -> unsigned char
    {
        std::uint32_t v = x * 7919u + y * 104729u + unsigned(channel) * 1299709u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return static_cast<unsigned char>(((x / 40 + y / 30) % 2 ? 160 : 60) + (v % 64));
    };
    encoding.markers.push_back({0xFE, std::string(3000, 'c')});
    return EncodeJpegToMemory(encoding);
}

struct Written
{
    ProgramRun run;
    std::string bytes;
    int quality = -1;
    std::string message;
};

Written Resize(const wxString& source, const wxString& folder, const char* format,
               const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = {"--width",      "300",          "--format",
                                          format,         Narrow(source), "-o",
                                          Narrow(folder), "--report",     Narrow(folder + ".json")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    Written written;
    written.run = RunResize(arguments);
    const std::string extension = std::string(format) == "jpeg" ? "jpg" : format;
    written.bytes = ReadFileBytes(wxFileName(folder, "noisy." + extension).GetFullPath());
    const nlohmann::json report =
        nlohmann::json::parse(ReadFileBytes(folder + ".json"), nullptr, false);
    if (!report.is_discarded())
    {
        const nlohmann::json& result = report["results"][0];
        written.quality = result.value("quality", -1);
        written.message = result.value("message", std::string());
    }
    return written;
}

TEST(PixmoraResizeMaxSize, HighestQualityThatFitsEachLossyFormat)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFileBytes(source.File("noisy.jpg"), NoisyJpeg()));
    const wxString in = source.File("noisy.jpg");
    for (const char* format : {"jpeg", "webp"})
    {
        SCOPED_TRACE(format);
        const wxString base = out.File(wxString(format) + "-plain");
        const Written plain = Resize(in, base, format, {});
        ASSERT_EQ(plain.run.status, 0) << plain.run.err;
        ASSERT_GT(plain.bytes.size(), 20000u);
        EXPECT_EQ(plain.quality, -1) << "a quality reported without --max-size";
        const std::int64_t size = static_cast<std::int64_t>(plain.bytes.size());

        // Fits exactly: the same file.
        const Written fits = Resize(in, out.File(wxString(format) + "-fits"), format,
                                    {"--max-size", std::to_string(size)});
        ASSERT_EQ(fits.run.status, 0) << fits.run.err;
        EXPECT_TRUE(fits.bytes == plain.bytes) << "a file that fits was changed";
        EXPECT_EQ(fits.quality, 85);

        // One byte less, and well below: the highest quality that fits.
        for (const std::int64_t limit : {size - 1, size * 6 / 10})
        {
            SCOPED_TRACE(limit);
            const wxString folder = out.File(wxString::Format("%s-%lld", format, (long long)limit));
            const Written dropped =
                Resize(in, folder, format, {"--max-size", std::to_string(limit), "-j", "2"});
            ASSERT_EQ(dropped.run.status, 0) << dropped.run.err;
            EXPECT_LE(static_cast<std::int64_t>(dropped.bytes.size()), limit);
            EXPECT_GE(static_cast<std::int64_t>(dropped.bytes.size()), limit * 8 / 10);
            ASSERT_GE(dropped.quality, 5);
            ASSERT_LT(dropped.quality, 85);
            // That quality's own file, and the next one up too large.
            const Written same = Resize(in, folder + "-same", format,
                                        {"--quality", std::to_string(dropped.quality)});
            EXPECT_TRUE(same.bytes == dropped.bytes);
            const Written above = Resize(in, folder + "-above", format,
                                         {"--quality", std::to_string(dropped.quality + 1)});
            EXPECT_GT(static_cast<std::int64_t>(above.bytes.size()), limit);
        }

        // Cannot fit: written at 5, and said.
        const Written tiny =
            Resize(in, out.File(wxString(format) + "-tiny"), format, {"--max-size", "1K"});
        ASSERT_EQ(tiny.run.status, 0) << tiny.run.err;
        EXPECT_GT(tiny.bytes.size(), 1024u);
        EXPECT_EQ(tiny.quality, 5);
        EXPECT_NE(tiny.run.err.find("even at quality 5"), std::string::npos) << tiny.run.err;
        EXPECT_NE(tiny.message.find("even at quality 5"), std::string::npos);
        const Written five =
            Resize(in, out.File(wxString(format) + "-five"), format, {"--quality", "5"});
        EXPECT_TRUE(five.bytes == tiny.bytes);
    }
}

TEST(PixmoraResizeMaxSize, MetadataWrittenAfterEncodingCounts)
{
    // The JPEG's 3000-byte comment is added after encoding: a limit that
    // the encoded picture alone meets, but not with it, drops the quality.
    TempDir source, out;
    ASSERT_TRUE(WriteFileBytes(source.File("noisy.jpg"), NoisyJpeg()));
    const wxString in = source.File("noisy.jpg");
    const Written plain = Resize(in, out.File("plain"), "jpeg", {});
    ASSERT_EQ(plain.run.status, 0) << plain.run.err;
    const Written stripped = Resize(in, out.File("stripped"), "jpeg", {"--strip"});
    ASSERT_GT(plain.bytes.size(), stripped.bytes.size() + 2900);
    const std::string limit = std::to_string(stripped.bytes.size() + 100);
    const Written kept = Resize(in, out.File("kept"), "jpeg", {"--max-size", limit});
    EXPECT_LT(kept.quality, 85);
    EXPECT_LE(kept.bytes.size(), std::stoul(limit));
    const Written strippedFits =
        Resize(in, out.File("strippedFits"), "jpeg", {"--strip", "--max-size", limit});
    EXPECT_EQ(strippedFits.quality, 85);
    EXPECT_TRUE(strippedFits.bytes == stripped.bytes);
}

TEST(PixmoraResizeMaxSize, LosslessOutputsOrABadSizeAreAUsageError)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFileBytes(source.File("noisy.jpg"), NoisyJpeg()));
    ASSERT_TRUE(WriteFixture(source.File("flat.png"), 40, 30));
    const std::string jpeg = Narrow(source.File("noisy.jpg")),
                      png = Narrow(source.File("flat.png"));
    struct Refused
    {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Refused kRefused[] = {
        {{"--max-size", "500K", "--format", "png", jpeg}, "lossless"},
        {{"--max-size", "500K", "--format", "tiff", jpeg}, "lossless"},
        {{"--max-size", "500K", jpeg, png}, "flat.png"},
        {{"--max-size", "0", jpeg}, "--max-size takes"},
        {{"--max-size", "2G", jpeg}, "--max-size takes"},
        {{"--max-size", "K", jpeg}, "--max-size takes"},
        {{"--max-size", "-5K", jpeg}, "--max-size takes"},
    };
    for (const Refused& r : kRefused)
    {
        SCOPED_TRACE(r.arguments[1] + " " + r.arguments.back());
        const wxString folder = out.File("out");
        std::vector<std::string> arguments = {"--width", "20", "-o", Narrow(folder)};
        arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
        const ProgramRun run = RunResize(arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
        EXPECT_FALSE(wxDirExists(folder)) << "work was done";
    }
}

} // namespace
