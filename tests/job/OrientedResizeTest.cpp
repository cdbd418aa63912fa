// Every Orientation value through the job, in every size mode: the output
// is the picture a viewer showed, upright and tagged 1, of the size asked
// for it; kept as stored, with its tag, when asked.

#include "job/ResizeFile.h"
#include "tests/job/JobFixtures.h"
#include "tests/job/OrientedFixtures.h"
#include "tests/job/ShownPixel.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <wx/filename.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{

// One size mode, with the sizes it must give for the 48 x 32 fixture: first as a viewer shows it
// upright, then as shown sideways.
struct SizeCase
{
    ResizeDimension dimension;
    int value;
    // The size of the picture as shown: 48 x 32 when shown as stored,
    // 32 x 48 when shown sideways.
    int width, height;
    // Expected when the tag shows the picture sideways, as 32 x 48. For Height 20 this gives 32 x
    // 20 / 48 = 13.3, so 13 x 20.
    int sidewaysWidth, sidewaysHeight;
};

// Traced for Width 24: 48 x 32 scales to 24 x 16, while a sideways 32 x 48 scales to 24 x 36.
// LongerSide 30 scales the 48 side in both cases, giving 30 x 20 and 20 x 30. ShorterSide 16
// scales the 32 side, giving 24 x 16 and 16 x 24.
const SizeCase kSizes[] = {
    {ResizeDimension::Width, 24, 24, 16, 24, 36},
    {ResizeDimension::Height, 20, 30, 20, 13, 20},
    {ResizeDimension::LongerSide, 30, 30, 20, 20, 30},
    {ResizeDimension::ShorterSide, 16, 24, 16, 16, 24},
    {ResizeDimension::Percent, 50, 23, 15, 15, 23},
};

// One fixture per way of carrying the tag, so each case runs against a JPEG and against two kinds
// of TIFF.
const OrientedKind kKinds[] = {OrientedKind::JpegExif, OrientedKind::TiffOwnTag,
                               OrientedKind::TiffExifTag};

// The output keeps the source's format, so both paths take the same extension.
wxString Extension(OrientedKind kind)
{
    return kind == OrientedKind::JpegExif ? wxT(".jpg") : wxT(".tif");
}

// Writes a fixture, resizes it with the given size and keep setting, then checks the output. The
// checks cover its stored size, the size the result reports, its corners, its Exif and TIFF tags
// and, for a JPEG, its thumbnail.
void CheckOutput(OrientedKind kind, int tag, const SizeCase& size, bool keep)
{
    TempDir dir;
    const wxString source = dir.File(wxT("source") + Extension(kind));
    const wxString output = dir.File(wxT("output") + Extension(kind));
    // A failed ASSERT here returns only from CheckOutput, so the calling loop goes on to the next
    // case.
    ASSERT_TRUE(WriteOrientedFixture(source, kind, tag));

    ResizeRequest request;
    request.value = size.value;
    request.dimension = size.dimension;
    // The other tests here leave this field unset, so the request's default applies there.
    request.keepOrientation = keep;
    ResizeResult result;
    std::vector<wxString> errors;
    {
        // Scoped so recording ends before the status is checked; the recorded errors are printed
        // when the job did not write.
        RecordingLog log;
        result = ResizeFile(source, output, request);
        errors = log.Errors();
    }
    ASSERT_EQ(result.status, ResizeResult::Status::Written)
        << result.reason << testing::PrintToString(errors);

    // Whether ShownSideways reports the tag as showing the picture turned a quarter, which picks
    // the sideways pair of the case.
    const bool sideways = ShownSideways(tag);
    // Upright: the size asked for the picture as shown; kept: that size on
    // the stored axes.
    const int shownWidth = sideways ? size.sidewaysWidth : size.width;
    const int shownHeight = sideways ? size.sidewaysHeight : size.height;
    // Only a kept sideways output stores its pixels across the shown axes. Example: Width 24 with
    // a sideways tag gives a shown 24 x 36, stored as 36 x 24 when kept and as 24 x 36 when turned
    // upright.
    const bool swapped = keep && sideways;
    const int expectedWidth = swapped ? shownHeight : shownWidth;
    const int expectedHeight = swapped ? shownWidth : shownHeight;
    int width = 0, height = 0;
    std::string rgb;
    // Reads the pixels as stored, so the size checked is the stored one, not the size a viewer
    // would turn it to.
    ASSERT_TRUE(ReadStoredPixels(output, width, height, rgb));
    EXPECT_EQ(width, expectedWidth);
    EXPECT_EQ(height, expectedHeight);
    EXPECT_EQ(result.targetWidth, expectedWidth);
    EXPECT_EQ(result.targetHeight, expectedHeight);

    // An upright output must already hold what a viewer showed for the source's tag. A kept one
    // holds the source as stored, which a viewer then turns by the kept tag.
    EXPECT_TRUE(CornersAsShown(output, keep ? 1 : tag));
    // The Exif tag and, for TIFFs, the TIFF's own tag follow one rule: the source's tag when kept,
    // 1 when turned upright.
    EXPECT_EQ(ExifOrientationOf(output), keep ? tag : 1);
    if (kind != OrientedKind::JpegExif)
        EXPECT_EQ(TiffOrientationOf(output), keep ? tag : 1);
    else
        // A thumbnail is stored as the picture was: it goes where that is
        // turned.
        EXPECT_EQ(HasExifThumbnail(output), keep || tag == 1);
}

// 3 kinds x 8 tags x 5 size modes, 120 jobs, none of them keeping the orientation.
TEST(OrientedResize, EveryTagInEverySizeModeEndsUprightOfTheSizeAsked)
{
    for (OrientedKind kind : kKinds)
        for (int tag = 1; tag <= 8; ++tag)
            for (const SizeCase& size : kSizes)
            {
                // Names the kind, tag, size mode and value in any failure raised inside
                // CheckOutput.
                SCOPED_TRACE(testing::Message() << NameOf(kind) << ", tag " << tag << ", "
                                                << NameOf(size.dimension) << " " << size.value);
                CheckOutput(kind, tag, size, false);
            }
}

// Kept outputs for the Width, Height and Percent cases only: 3 kinds x 8 tags x 3 sizes.
TEST(OrientedResize, KeepOrientationKeepsTheStoredPixelsAndTheTagAndSizesByTheShownAxes)
{
    for (OrientedKind kind : kKinds)
        for (int tag = 1; tag <= 8; ++tag)
            for (const SizeCase& size : {kSizes[0], kSizes[1], kSizes[4]})
            {
                SCOPED_TRACE(testing::Message() << NameOf(kind) << ", tag " << tag << ", "
                                                << NameOf(size.dimension) << " " << size.value);
                CheckOutput(kind, tag, size, true);
            }
}

// An orientation stored as a LONG is followed as a SHORT is; a value
// outside 1 to 8 counts as 1. Every output says 1, whatever its format.
TEST(OrientedResize, ALongTagIsFollowedAndAnOutOfRangeOneEndsAsOne)
{
    // One way of storing the tag: its Exif type, its value as text, and the tag a viewer follows
    // for it.
    struct Case
    {
        const char* name;
        Exiv2::TypeId type;
        const char* value;
        int shown;
    };
    const Case cases[] = {
        {"LONG 6", Exiv2::unsignedLong, "6", 6},
        {"LONG 3", Exiv2::unsignedLong, "3", 3},
        {"SHORT 0", Exiv2::unsignedShort, "0", 1},
        {"SHORT 9", Exiv2::unsignedShort, "9", 1},
        {"SHORT 65535", Exiv2::unsignedShort, "65535", 1},
    };
    // Each case goes to a JPEG, PNG, WebP and TIFF output: 20 jobs in all.
    for (const Case& c : cases)
        for (const char* extension : {"jpg", "png", "webp", "tif"})
        {
            SCOPED_TRACE(testing::Message() << c.name << " to " << extension);
            TempDir dir;
            const wxString source = dir.File(wxT("source.jpg"));
            const wxString output = dir.File(wxT("output.") + wxString::FromUTF8(extension));
            // Starts from an upright JPEG, then overwrites its Orientation with the case's type
            // and value before the job reads it.
            ASSERT_TRUE(WriteOrientedFixture(source, OrientedKind::JpegExif, 1));
            {
                std::unique_ptr<Exiv2::Image> file = ReadMetadata(source);
                ASSERT_TRUE(file);
                // The created value is held in a unique_ptr, so it is released at the end of the
                // block after setValue has been given it.
                std::unique_ptr<Exiv2::Value> value(Exiv2::Value::create(c.type).release());
                value->read(c.value);
                file->exifData()["Exif.Image.Orientation"].setValue(value.get());
                // Writes the changed Exif back into the source, so the job reads the replaced tag.
                file->writeMetadata();
            }
            ResizeRequest request;
            // Only the value is set; the dimension, the keep flag and the rest keep the request's
            // defaults, so the output is turned upright.
            request.value = 24;
            RecordingLog log;
            const ResizeResult result = ResizeFile(source, output, request);
            ASSERT_EQ(result.status, ResizeResult::Status::Written) << result.reason;
            // A LONG 6 must be turned as a SHORT 6 is; 0, 9 and 65535 must leave the pixels as
            // stored.
            EXPECT_TRUE(CornersAsShown(output, c.shown));
            EXPECT_EQ(ExifOrientationOf(output), 1);
        }
}

/// What exiftool -validate says of path: "OK", or its warnings.
std::string Validation(const wxString& path)
{
    // The two -q flags quiet the tool's other output, and 2>&1 joins its errors to what is read,
    // so anything it says lands in the returned string. The path goes to the shell inside single
    // quotes.
    const std::string command =
        "exiftool -q -q -validate -warning -a -s3 '" + path.utf8_string() + "' 2>&1";
    std::string said;
    // When the pipe cannot be opened the result is the empty string, which fails every comparison
    // with "OK".
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            said.append(buffer, n);
        pclose(pipe);
    }
    // Trailing newlines and spaces are trimmed, so a file without warnings compares equal to "OK".
    while (!said.empty() && (said.back() == '\n' || said.back() == ' '))
        said.pop_back();
    return said;
}

// A camera's Exif data that a validating reader finds without fault stays
// so in every output that holds Exif, turned upright or kept: each tag of
// the type Exif gives it, no thumbnail directory left behind empty.
TEST(OrientedResize, ValidExifStaysValidInEveryOutput)
{
    // Skipped rather than failed when the tool is absent at that path.
    if (!wxFileName::IsFileExecutable(wxT("/usr/bin/exiftool")))
        GTEST_SKIP() << "exiftool, which validates the outputs, is not installed";
    TempDir dir;
    const wxString source = dir.File(wxT("source.jpg"));
    // Tag 6, so the upright outputs are turned and the kept ones carry a tag other than 1.
    ASSERT_TRUE(WriteOrientedFixture(source, OrientedKind::JpegExif, 6));
    {
        // The tags a JPEG's Exif data must have, which the fixture leaves out.
        std::unique_ptr<Exiv2::Image> file = ReadMetadata(source);
        ASSERT_TRUE(file);
        Exiv2::ExifData& exifData = file->exifData();
        // Each key is written as undefined-type bytes, with its own list of values chosen by key.
        for (const char* key : {"Exif.Photo.ExifVersion", "Exif.Photo.FlashpixVersion",
                                "Exif.Photo.ComponentsConfiguration"})
        {
            Exiv2::DataValue value(Exiv2::undefined);
            value.read(std::string(key) == "Exif.Photo.ComponentsConfiguration" ? "1 2 3 0"
                       : std::string(key) == "Exif.Photo.ExifVersion"           ? "48 50 51 50"
                                                                                : "48 49 48 48");
            exifData[key].setValue(&value);
        }
        // Plain assignment stores a SHORT from std::uint16_t and a RATIONAL from URational, the
        // types these tags take.
        exifData["Exif.Image.YCbCrPositioning"] = std::uint16_t(1);
        exifData["Exif.Thumbnail.XResolution"] = Exiv2::URational(72, 1);
        exifData["Exif.Thumbnail.YResolution"] = Exiv2::URational(72, 1);
        exifData["Exif.Thumbnail.ResolutionUnit"] = std::uint16_t(2);
        file->writeMetadata();
    }
    // The source must pass first, so any later warning comes from the job.
    ASSERT_EQ(Validation(source), "OK");
    // Both the upright and the kept route, each to three formats that hold Exif; one output path
    // per format is reused by both routes.
    for (bool keep : {false, true})
        for (const char* extension : {"jpg", "png", "webp"})
        {
            SCOPED_TRACE(testing::Message() << (keep ? "kept" : "upright") << " to " << extension);
            const wxString output = dir.File(wxT("output.") + wxString::FromUTF8(extension));
            ResizeRequest request;
            request.value = 24;
            request.keepOrientation = keep;
            RecordingLog log;
            ASSERT_EQ(ResizeFile(source, output, request).status, ResizeResult::Status::Written);
            EXPECT_EQ(Validation(output), "OK");
            EXPECT_EQ(ExifOrientationOf(output), keep ? 6 : 1);
        }
}

// A tag-6 JPEG whose XMP also says 6; the output's XMP Orientation must match its Exif one: 1
// upright, 6 kept.
TEST(OrientedResize, TheXmpOrientationFollowsTheExifOne)
{
    for (bool keep : {false, true})
    {
        SCOPED_TRACE(keep ? "kept" : "upright");
        TempDir dir;
        const wxString source = dir.File(wxT("source.jpg"));
        const wxString output = dir.File(wxT("output.jpg"));
        ASSERT_TRUE(WriteOrientedFixture(source, OrientedKind::JpegExif, 6));
        {
            std::unique_ptr<Exiv2::Image> file = ReadMetadata(source);
            ASSERT_TRUE(file);
            // Set in XMP beside the Exif tag the fixture writes, so the source says 6 in both
            // places.
            file->xmpData()["Xmp.tiff.Orientation"] = "6";
            file->writeMetadata();
        }
        ResizeRequest request;
        request.value = 24;
        request.keepOrientation = keep;
        ASSERT_EQ(ResizeFile(source, output, request).status, ResizeResult::Status::Written);
        const std::unique_ptr<Exiv2::Image> written = ReadMetadata(output);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->xmpData()["Xmp.tiff.Orientation"].toString(), keep ? "6" : "1");
        EXPECT_EQ(ExifOrientationOf(output), keep ? 6 : 1);
    }
}

} // namespace
