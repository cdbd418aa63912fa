// Sources a decoder recovers from damage in, through pixmora-resize: written
// and said to be damaged, or failed with --strict; never passed as sound.

#include "tests/cli/HeicFixture.h"
#include "tests/cli/ResizeProgram.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{

std::string Narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

enum class Harm
{
    CutAt40Percent,
    // Bits of every 61st byte of the middle fifth flipped, in the
    // entropy-coded or compressed data of each fixture; no byte becomes or
    // follows a JPEG marker's 0xFF, so that the file's structure holds.
    FlippedMiddle,
    // The middle strip's offset moved past the end of a TIFF file.
    StripOutsideFile,
    // Bytes after the end of a PNG's compressed image data, in its last
    // IDAT chunk: every row decodes, and libpng warns of them.
    ExtraCompressedData,
};

enum class Outcome
{
    /// Written, reported written-from-damaged-source.
    Damaged,
    /// The decoder gives up: failed either way.
    Failed,
};

struct Case
{
    const char* name;
    Harm harm;
    Outcome outcome;
};

const Case kCases[] = {
    {"cut.jpg", Harm::CutAt40Percent, Outcome::Damaged},
    {"flipped.jpg", Harm::FlippedMiddle, Outcome::Damaged},
    {"strip.tif", Harm::StripOutsideFile, Outcome::Damaged},
    {"cut.png", Harm::CutAt40Percent, Outcome::Failed},
    {"flipped.png", Harm::FlippedMiddle, Outcome::Failed},
    {"cut.webp", Harm::CutAt40Percent, Outcome::Failed},
    {"flipped.webp", Harm::FlippedMiddle, Outcome::Failed},
    {"cut.jxl", Harm::CutAt40Percent, Outcome::Failed},
    {"short.heic", Harm::CutAt40Percent, Outcome::Failed},
    {"extra.png", Harm::ExtraCompressedData, Outcome::Damaged},
};

std::uint32_t Little32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

/// A little-endian TIFF whose middle strip starts past the end of the file;
/// unchanged when its first directory has no offsets of 32 bits.
std::string WithStripOutsideFile(std::string tiff)
{
    const std::uint32_t directory = Little32(tiff, 4);
    const unsigned count = static_cast<unsigned char>(tiff.at(directory)) |
                           static_cast<unsigned char>(tiff.at(directory + 1)) << 8;
    for (unsigned i = 0; i < count; ++i)
    {
        const std::size_t entry = directory + 2 + 12 * std::size_t(i);
        const unsigned tag = static_cast<unsigned char>(tiff.at(entry)) |
                             static_cast<unsigned char>(tiff.at(entry + 1)) << 8;
        const unsigned type = static_cast<unsigned char>(tiff.at(entry + 2));
        const std::uint32_t strips = Little32(tiff, entry + 4);
        if (tag != 273 || type != 4 || strips < 3)
            continue;
        const std::size_t at = Little32(tiff, entry + 8) + 4 * std::size_t(strips / 2);
        const std::uint32_t outside = static_cast<std::uint32_t>(tiff.size()) + 4096;
        for (int b = 0; b < 4; ++b)
            tiff[at + b] = static_cast<char>(outside >> (8 * b));
    }
    return tiff;
}

std::uint32_t Big32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::string BigEndian(std::uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes)
    {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

/// A PNG whose last IDAT chunk carries six bytes past the end of the
/// compressed stream, its length and checksum made to match.
std::string WithExtraCompressedData(const std::string& png)
{
    std::size_t last = std::string::npos;
    for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + Big32(png, at))
        if (png.compare(at + 4, 4, "IDAT") == 0)
            last = at;
    if (last == std::string::npos)
        return png;
    const std::uint32_t length = Big32(png, last);
    const std::string data =
        png.substr(last + 8, length) + std::string("\x01\x02\x03\x04\x05\x06", 6);
    const std::string typed = "IDAT" + data;
    return png.substr(0, last) + BigEndian(static_cast<std::uint32_t>(data.size())) + typed +
           BigEndian(Crc32(typed)) + png.substr(last + 12 + length);
}

std::string Harmed(const std::string& bytes, Harm harm)
{
    if (harm == Harm::ExtraCompressedData)
        return WithExtraCompressedData(bytes);
    if (harm == Harm::StripOutsideFile)
        return WithStripOutsideFile(bytes);
    if (harm == Harm::CutAt40Percent)
        return bytes.substr(0, bytes.size() * 4 / 10);
    std::string flipped = bytes;
    for (std::size_t i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; i += 61)
    {
        const auto byte = static_cast<unsigned char>(flipped[i]);
        const unsigned char changed = byte ^ 0x21;
        if (byte != 0xFF && changed != 0xFF && static_cast<unsigned char>(flipped[i - 1]) != 0xFF)
            flipped[i] = static_cast<char>(changed);
    }
    return flipped;
}

/// A folder with a sound JPEG and every case of the table, each made from a
/// sound file of its format.
struct DamagedFolder
{
    TempDir dir;
    DamagedFolder()
    {
        EXPECT_TRUE(WriteFixture(dir.File("sound.jpg"), 320, 240));
        for (const Case& c : kCases)
        {
            const wxString whole = dir.File(wxString("whole.") + wxFileName(c.name).GetExt());
            // HEIF is read, never written: libheif makes its file.
            if (wxFileName(c.name).GetExt() == wxT("heic"))
                EXPECT_TRUE(WriteFileBytes(whole, LocatedHeic())) << c.name;
            else
                EXPECT_TRUE(WriteFixture(whole, 320, 240)) << c.name;
            const std::string sound = ReadFileBytes(whole);
            const std::string harmed = Harmed(sound, c.harm);
            EXPECT_NE(harmed, sound) << c.name;
            EXPECT_TRUE(WriteFileBytes(dir.File(c.name), harmed));
            EXPECT_TRUE(wxRemoveFile(whole));
        }
    }
};

std::map<std::string, nlohmann::json> EntriesByName(const wxString& reportPath)
{
    std::map<std::string, nlohmann::json> entries;
    const nlohmann::json report = nlohmann::json::parse(ReadFileBytes(reportPath));
    for (const auto& entry : report.at("results"))
        entries[Narrow(
            wxFileName(wxString::FromUTF8(entry.at("source").get<std::string>())).GetFullName())] =
            entry;
    return entries;
}

std::size_t Count(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(DamagedSource, IsWrittenAndSaidSoOrFailsWithStrict)
{
    DamagedFolder source;
    for (const char* jobs : {"1", "2"})
        for (bool strict : {false, true})
        {
            SCOPED_TRACE(std::string(strict ? "--strict" : "default") + " -j " + jobs);
            TempDir out;
            const wxString report = out.File("report.json");
            std::vector<std::string> arguments = {"--width",
                                                  "100",
                                                  "-j",
                                                  jobs,
                                                  Narrow(source.dir.Path()),
                                                  "-o",
                                                  Narrow(out.File("o")),
                                                  "--report",
                                                  Narrow(report)};
            if (strict)
                arguments.push_back("--strict");
            const ProgramRun run = RunResize(arguments);
            EXPECT_EQ(run.status, 1) << run.err;
            std::map<std::string, nlohmann::json> entries = EntriesByName(report);
            EXPECT_EQ(entries["sound.jpg"].at("status"), "written");
            EXPECT_TRUE(wxFileExists(wxFileName(out.File("o"), "sound.jpg").GetFullPath()));
            for (const Case& c : kCases)
            {
                SCOPED_TRACE(c.name);
                const nlohmann::json& entry = entries[c.name];
                const bool written = c.outcome == Outcome::Damaged && !strict;
                EXPECT_EQ(wxFileExists(wxFileName(out.File("o"), c.name).GetFullPath()), written);
                ASSERT_TRUE(entry.contains("message")) << entry.dump();
                const std::string message = entry.at("message").get<std::string>();
                if (c.outcome == Outcome::Failed)
                {
                    EXPECT_EQ(entry.at("status"), "failed");
                    continue;
                }
                EXPECT_EQ(entry.at("status"), strict ? "failed" : "written-from-damaged-source");
                EXPECT_NE(message.find("damaged"), std::string::npos) << message;
                // The decoder's own words, not only ours.
                EXPECT_GT(message.size(), message.find("damaged") + 20) << message;
                if (!strict)
                {
                    // One warning line naming the file, without -v.
                    const std::string line =
                        "Warning: '" + Narrow(source.dir.File(c.name)) + "' is damaged";
                    EXPECT_EQ(Count(run.err, line), 1u) << run.err;
                }
            }
            EXPECT_EQ(Count(run.err, "Warning: "), strict ? 0u : 4u) << run.err;
            EXPECT_EQ(Count(run.err, "the file is damaged: "), strict ? 4u : 0u) << run.err;
        }
}

TEST(DamagedSource, SoundFilesOfEveryWrittenFormatAreNotCalledDamaged)
{
    TempDir source, out;
    for (const char* name : {"a.jpg", "b.tif", "c.png", "d.webp", "e.jxl", "f.avif"})
        ASSERT_TRUE(WriteFixture(source.File(name), 320, 240)) << name;
    const wxString report = out.File("report.json");
    const ProgramRun run = RunResize({"--width", "100", Narrow(source.Path()), "-o",
                                      Narrow(out.File("o")), "--report", Narrow(report)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Warning"), std::string::npos) << run.err;
    for (const auto& [name, entry] : EntriesByName(report))
        EXPECT_EQ(entry.at("status"), "written") << name;
}
