// pixmora-resize --box and --fill on pictures tagged with every Orientation
// value: the frame is the picture as shown, --fill crops the centre of the
// very pixels a plain resize to the covering size gives, and --shrink-only
// never enlarges.

#include "job/ResizeFile.h"
#include "tests/cli/ResizeProgram.h"
#include "tests/job/OrientedFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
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

struct Size
{
    int width;
    int height;
};

struct FrameCase
{
    const char* option;
    const char* frame;
    bool shrinkOnly;
    // For the fixture shown 48 x 32 (tags 1 to 4) and shown 32 x 48 (5 to
    // 8): the size resampled to, and the part written around its centre.
    Size landscapeScaled, landscapeKept;
    Size portraitScaled, portraitKept;
};

const FrameCase kCases[] = {
    {"--box", "24x24", false, {24, 16}, {24, 16}, {16, 24}, {16, 24}},
    {"--box", "100x100", false, {100, 66}, {100, 66}, {66, 100}, {66, 100}},
    {"--box", "100x100", true, {48, 32}, {48, 32}, {32, 48}, {32, 48}},
    {"--box", "40x20", true, {30, 20}, {30, 20}, {13, 20}, {13, 20}},
    // Odd remainders: 30 - 25 and 37 - 20.
    {"--fill", "25x20", false, {30, 20}, {25, 20}, {25, 37}, {25, 20}},
    {"--fill", "25x20", true, {30, 20}, {25, 20}, {25, 37}, {25, 20}},
    {"--fill", "40x40", false, {60, 40}, {40, 40}, {40, 60}, {40, 40}},
    // Enlarging refused: cropped to the frame's sides where the source is
    // larger, at scale 1.
    {"--fill", "40x40", true, {48, 32}, {40, 32}, {32, 48}, {32, 40}},
    {"--fill", "100x10", true, {48, 32}, {48, 10}, {32, 48}, {32, 10}},
};

/// The centre part of a width x height picture, kept.width x kept.height.
std::string CropCentre(const std::string& rgb, int width, int height, Size kept)
{
    const int left = (width - kept.width) / 2, top = (height - kept.height) / 2;
    std::string part;
    for (int y = top; y < top + kept.height; ++y)
        part += rgb.substr((std::size_t(y) * width + left) * 3, std::size_t(kept.width) * 3);
    return part;
}

TEST(PixmoraResizeFrame, BoxAndFillOnTheShownPictureInEveryOrientation)
{
    TempDir source, out;
    for (int tag = 1; tag <= 8; ++tag)
        ASSERT_TRUE(WriteOrientedFixture(source.File(wxString::Format("tag%d.jpg", tag)),
                                         OrientedKind::JpegExif, tag));
    int caseNumber = 0;
    for (const FrameCase& c : kCases)
    {
        SCOPED_TRACE(std::string(c.option) + " " + c.frame + (c.shrinkOnly ? " shrink-only" : ""));
        const wxString folder = out.File(wxString::Format("case%d", caseNumber++));
        std::vector<std::string> arguments = {
            c.option, c.frame, "--format", "png", Narrow(source.Path()), "-o", Narrow(folder)};
        if (c.shrinkOnly)
            arguments.push_back("--shrink-only");
        const ProgramRun run = RunResize(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        for (int tag = 1; tag <= 8; ++tag)
        {
            SCOPED_TRACE(tag);
            const bool sideways = tag >= 5;
            const Size scaled = sideways ? c.portraitScaled : c.landscapeScaled;
            const Size kept = sideways ? c.portraitKept : c.landscapeKept;
            // The plain resize to the covering size, through the same job.
            // (the width or the height decides, as the truncated side is)
            ResizeRequest request;
            const int shownWidth = sideways ? kOrientedHeight : kOrientedWidth;
            const int shownHeight = sideways ? kOrientedWidth : kOrientedHeight;
            const bool byWidth =
                std::int64_t(shownHeight) * scaled.width / shownWidth == scaled.height;
            request.dimension = byWidth ? ResizeDimension::Width : ResizeDimension::Height;
            request.value = byWidth ? scaled.width : scaled.height;
            const wxString reference =
                wxFileName(folder, wxString::Format("ref%d.png", tag)).GetFullPath();
            ASSERT_TRUE(
                ResizeFile(source.File(wxString::Format("tag%d.jpg", tag)), reference, request)
                    .IsWritten());
            int width = 0, height = 0, referenceWidth = 0, referenceHeight = 0;
            std::string rgb, referenceRgb;
            ASSERT_TRUE(ReadStoredPixels(reference, referenceWidth, referenceHeight, referenceRgb));
            ASSERT_EQ(referenceWidth, scaled.width);
            ASSERT_EQ(referenceHeight, scaled.height);
            const wxString output =
                wxFileName(folder, wxString::Format("tag%d.png", tag)).GetFullPath();
            ASSERT_TRUE(ReadStoredPixels(output, width, height, rgb));
            EXPECT_EQ(width, kept.width);
            EXPECT_EQ(height, kept.height);
            EXPECT_TRUE(rgb == CropCentre(referenceRgb, scaled.width, scaled.height, kept))
                << "not the centre of the plain resize";
        }
    }
}

TEST(PixmoraResizeFrame, FillKeptAsStoredCropsOnTheStoredAxes)
{
    // Tagged 6, shown 32 x 48: a 30 x 20 frame as shown is 20 x 30 stored.
    TempDir source, out;
    ASSERT_TRUE(WriteOrientedFixture(source.File("phone.jpg"), OrientedKind::JpegExif, 6));
    const ProgramRun run = RunResize({"--fill", "30x20", "--keep-orientation",
                                      Narrow(source.File("phone.jpg")), "-o", Narrow(out.Path())});
    ASSERT_EQ(run.status, 0) << run.err;
    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(ReadStoredPixels(out.File("phone.jpg"), width, height, rgb));
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(ExifOrientationOf(out.File("phone.jpg")), 6);
}

TEST(PixmoraResizeFrame, AFrameGivenOtherwiseIsAUsageError)
{
    TempDir source, out;
    ASSERT_TRUE(WriteOrientedFixture(source.File("a.jpg"), OrientedKind::JpegExif, 1));
    const std::string in = Narrow(source.File("a.jpg"));
    struct Refused
    {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Refused kRefused[] = {
        {{"--box", "800"}, "--box takes WxH"},
        {{"--fill", "0x600"}, "--fill takes WxH"},
        {{"--box", "800x"}, "--box takes WxH"},
        {{"--box", "x600"}, "--box takes WxH"},
        {{"--fill", "80x-6"}, "--fill takes WxH"},
        {{"--box", "99999999999x2"}, "--box takes WxH"},
        {{"--box", "8x6", "--width", "10"}, "more than one size"},
        {{"--box", "8x6", "--fill", "8x6"}, "more than one size"},
    };
    for (const Refused& r : kRefused)
    {
        std::vector<std::string> arguments = r.arguments;
        arguments.insert(arguments.end(), {in, "-o", Narrow(out.Path())});
        const ProgramRun run = RunResize(arguments);
        EXPECT_EQ(run.status, 2) << r.arguments[1];
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
}

} // namespace
