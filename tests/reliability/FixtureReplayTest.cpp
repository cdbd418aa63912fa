// Replays every kept fuzz input (crashes once found, and hand-made hostile
// files) through the same checks the fuzz targets make, so that a fixed bug
// stays fixed in the ordinary build. A refused file must also say so when
// the handler is asked to be verbose; a file named refused_* must be refused
// (a hostile case that once cost gigabytes or seconds), with one line.

#include "codecs/ImageFormat.h"
#include "codecs/qlImage.h"
#include "fuzz/FuzzInputChecks.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using Check = std::string (*)(const std::uint8_t*, std::size_t, bool);

/// A folder of kept inputs and what each must satisfy: one for every format
/// of the format table, named by its word, and the ICC reassembly's.
struct Target
{
    std::string folder;
    Check check;
    /// The format whose handler's verbose refusal must log; none for the
    /// ICC records, which are no file of any format.
    std::optional<ImageFormat> format;
};

void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.folder;
}

/// The fuzz check of a format's load. No default: a format added to the
/// table does not compile here until it has its check.
Check CheckOf(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::Jpeg:
        return CheckJpegLoad;
    case ImageFormat::Tiff:
        return CheckTiffLoad;
    case ImageFormat::Png:
        return CheckPngLoad;
    case ImageFormat::WebP:
        return CheckWebPLoad;
    case ImageFormat::Heif:
        return CheckHeifLoad;
    case ImageFormat::Avif:
        return CheckAvifLoad;
    case ImageFormat::JpegXl:
        return CheckJxlLoad;
    }
    return nullptr;
}

std::vector<Target> Targets()
{
    std::vector<Target> targets;
    for (const ImageFormatInfo& info : ImageFormats())
        targets.push_back({info.word, CheckOf(info.format), info.format});
    targets.push_back({"icc", CheckIccReassembly, std::nullopt});
    return targets;
}

std::vector<wxString> FixtureFiles(const std::string& folder)
{
    const wxString path = wxString::FromUTF8(PIXMORA_RELIABILITY_FIXTURES "/" + folder);
    std::vector<wxString> files;
    wxDir dir(path);
    wxString name;
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxString(), wxDIR_FILES); more;
         more = dir.GetNext(&name))
        files.push_back(wxFileName(path, name).GetFullPath());
    std::sort(files.begin(), files.end());
    return files;
}

class FixtureReplay : public testing::TestWithParam<Target>
{
};

TEST_P(FixtureReplay, EveryKeptInputLoadsOrIsRefusedCleanly)
{
    const Target& target = GetParam();
    const std::vector<wxString> files = FixtureFiles(target.folder);
    // A format's hostile files are kept beside the others, so that a new
    // format cannot be forgotten: a handful at least.
    ASSERT_GE(files.size(), 5u) << "too few kept inputs in " PIXMORA_RELIABILITY_FIXTURES "/"
                                << target.folder;
    for (const wxString& file : files)
    {
        SCOPED_TRACE(file.utf8_string());
        const std::string bytes = ReadFileBytes(file);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        {
            RecordingLog quiet;
            EXPECT_EQ(target.check(data, bytes.size(), false), "");
        }
        if (!target.format)
            continue;
        const std::unique_ptr<wxImageHandler> handler(InfoOf(*target.format).makeHandler());
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        qlImage image;
        RecordingLog log;
        const bool loaded = handler->LoadFile(&image, stream, true, -1);
        if (wxFileName(file).GetFullName().StartsWith(wxT("refused_")))
        {
            EXPECT_FALSE(loaded) << "a hostile file was taken";
            EXPECT_EQ(log.Errors().size(), 1u);
        }
        if (!loaded)
        {
            EXPECT_FALSE(log.Errors().empty()) << "refused without a message";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FixtureReplay, testing::ValuesIn(Targets()),
                         [](const testing::TestParamInfo<Target>& info)
                         { return std::string(info.param.folder); });

} // namespace
