#include "codecs/ImageFormat.h"
#include "job/OutputFormat.h"
#include "job/ResizeFile.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace
{

std::string Quoted(const wxString& path)
{
    std::string quoted = "'";
    for (char c : std::string(path.fn_str()))
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// The format's own library tool, asked to decode path: true when it does.
bool OwnToolDecodes(ImageFormat format, const wxString& path, const wxString& scratch)
{
    const std::string in = Quoted(path);
    std::string command;
    switch (format)
    {
    case ImageFormat::Heif:
    case ImageFormat::Avif:
        command = "heif-convert " + in + " " + Quoted(scratch + wxT("/own.png"));
        break;
    case ImageFormat::WebP:
        command = "dwebp " + in + " -o " + Quoted(scratch + wxT("/own.png"));
        break;
    case ImageFormat::JpegXl:
        command = "djxl " + in + " " + Quoted(scratch + wxT("/own.png"));
        break;
    case ImageFormat::Png:
        command = "pngtopam " + in;
        break;
    case ImageFormat::Jpeg:
        command = "djpeg " + in;
        break;
    case ImageFormat::Tiff:
        return true;
    }
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(SharedFormats, EveryFileTheFormatsOwnToolDecodesIsWrittenAndEveryOtherGivesOneMessage)
{
    PIXMORA_REQUIRE_SHARED_IMAGES();
    const wxString folder = SharedImagesDir() + wxT("/../formats");
    if (!wxDirExists(folder))
        GTEST_SKIP() << "shared format files not found at " << folder.utf8_string();
    std::vector<wxString> names;
    {
        wxDir dir(folder);
        wxString name;
        for (bool more = dir.GetFirst(&name, wxString(), wxDIR_FILES); more;
             more = dir.GetNext(&name))
            if (ImageFormatOfPath(name))
                names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 50u);

    std::map<std::string, int> counts;
    for (const wxString& name : names)
    {
        SCOPED_TRACE(name.utf8_string());
        const wxString source = wxFileName(folder, name).GetFullPath();
        const ImageFormat format = *ImageFormatOfPath(name);
        TempDir out;
        // Named as the source-format rule names it: HEIF becomes JPEG.
        const wxString output =
            out.File(wxT("out.") + SaveExtensionOf(WrittenFormat(OutputFormat::Source, source)));
        ResizeRequest request;
        request.value = 64;
        request.dimension = ResizeDimension::LongerSide;
        ResizeResult result;
        std::vector<wxString> errors;
        {
            RecordingLog log;
            result = ResizeFile(source, output, request);
            errors = log.Errors();
        }
        const bool ownToolDecodes = OwnToolDecodes(format, source, out.Path());
        if (result.IsWritten())
        {
            ++counts[result.status == ResizeResult::Status::Written ? "written"
                                                                    : "written without metadata"];
            qlImage image;
            ASSERT_TRUE(LoadImage(output, image)) << "the output does not decode";
            EXPECT_EQ(std::max(image.GetWidth(), image.GetHeight()), 64);
            if (!result.reason.empty())
                std::printf("  %s: written; %s\n", name.utf8_str().data(),
                            result.reason.utf8_str().data());
            continue;
        }
        ++counts["refused"];
        EXPECT_FALSE(ownToolDecodes) << "its own tool decodes it, Pixmora refused: "
                                     << (errors.empty() ? "" : errors[0].utf8_string());
        ASSERT_EQ(errors.size(), 1u) << "a failure must give exactly one error";
        EXPECT_TRUE(errors[0].Contains(source)) << errors[0];
        EXPECT_FALSE(wxFileExists(output));
        std::printf("  %s: refused: %s\n", name.utf8_str().data(), errors[0].utf8_str().data());
    }
    for (const auto& [what, count] : counts)
        std::printf("%s: %d\n", what.c_str(), count);
}

} // namespace
