// pixmora-resize on pictures stored sideways or mirrored: upright by
// default, as stored with --keep-orientation, the size on the axes a viewer
// shows either way, and the same bytes whatever -j and as the job's own.

#include "job/ResizeFile.h"
#include "tests/cli/ResizeProgram.h"
#include "tests/job/OrientedFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <string>
#include <vector>

namespace
{

std::string Narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

struct Source
{
    const char* name;
    OrientedKind kind;
    int tag;
};

// Stored 48 x 32; shown 32 x 48 for 6 and 8.
const Source kSources[] = {
    {"phone.jpg", OrientedKind::JpegExif, 6},
    {"camera.tif", OrientedKind::TiffOwnTag, 8},
    {"mirror.tif", OrientedKind::TiffExifTag, 2},
    {"plain.jpg", OrientedKind::JpegExif, 1},
};

TEST(PixmoraResizeOrientation, UprightByDefaultAsStoredWhenKeptTheSameBytesForEveryJobCount)
{
    TempDir source, out;
    for (const Source& s : kSources)
        ASSERT_TRUE(WriteOrientedFixture(source.File(s.name), s.kind, s.tag));

    for (bool keep : {false, true})
    {
        SCOPED_TRACE(keep ? "--keep-orientation" : "upright");
        for (const char* jobs : {"1", "2"})
        {
            std::vector<std::string> arguments = {
                "--width",
                "30",
                "-j",
                jobs,
                Narrow(source.Path()),
                "-o",
                Narrow(out.File(jobs + std::string(keep ? "k" : "u")))};
            if (keep)
                arguments.push_back("--keep-orientation");
            const ProgramRun run = RunResize(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        ResizeRequest request;
        request.value = 30;
        request.dimension = ResizeDimension::Width;
        request.keepOrientation = keep;
        for (const Source& s : kSources)
        {
            SCOPED_TRACE(s.name);
            const wxString reference = out.File(wxString("reference-") + s.name);
            ASSERT_TRUE(ResizeFile(source.File(s.name), reference, request).IsWritten());
            const std::string expected = ReadFileBytes(reference);
            for (const char* jobs : {"1", "2"})
            {
                const wxString output =
                    wxFileName(out.File(jobs + std::string(keep ? "k" : "u")), s.name)
                        .GetFullPath();
                EXPECT_EQ(ReadFileBytes(output), expected) << "-j " << jobs;
            }
            // 30 wide as shown: 30 x 45 for the sideways ones.
            const bool sideways = s.tag >= 5;
            int width = 0, height = 0;
            std::string rgb;
            ASSERT_TRUE(ReadStoredPixels(reference, width, height, rgb));
            const int shownHeight = sideways ? 45 : 20;
            EXPECT_EQ(width, keep && sideways ? shownHeight : 30);
            EXPECT_EQ(height, keep && sideways ? 30 : shownHeight);
            EXPECT_EQ(ExifOrientationOf(reference), keep ? s.tag : 1);
            EXPECT_TRUE(CornersAsShown(reference, keep ? 1 : s.tag));
        }
    }
}

TEST(PixmoraResizeOrientation, ShrinkOnlyJudgesTheSidesAViewerShows)
{
    // 40 wide is less than the 48 stored but more than the 32 shown: the
    // picture is written at its own size, upright.
    TempDir source, out;
    ASSERT_TRUE(WriteOrientedFixture(source.File("phone.jpg"), OrientedKind::JpegExif, 6));
    const ProgramRun run = RunResize({"--width", "40", "--shrink-only",
                                      Narrow(source.File("phone.jpg")), "-o", Narrow(out.Path())});
    ASSERT_EQ(run.status, 0) << run.err;
    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(ReadStoredPixels(out.File("phone.jpg"), width, height, rgb));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 48);
}

TEST(PixmoraResizeOrientation, HelpNamesTheOption)
{
    const ProgramRun run = RunResize({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE((run.out + run.err).find("--keep-orientation"), std::string::npos);
}

} // namespace
