// The draft decode (ResizeRequest::draftDecode) through the job: a JPEG
// decoded at the scale ChooseDraftScale picks, then resampled exactly as a
// source of that size would be, to the size the whole picture asks for;
// every other source, and a JPEG no scale qualifies for, exactly as without.

#include "codecs/common/DecodedRows.h"
#include "codecs/jpeg/qlJPEGHandler.h"
#include "job/ComputeTargetSize.h"
#include "job/ResizeFile.h"
#include "tests/job/JobFixtures.h"
#include "tests/job/OrientedFixtures.h"
#include "tests/support/EncodeJpegToMemory.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>

namespace
{

// Selects the JPEG variant the fixture encodes; each one takes a different path through the
// decoder.
enum class Kind
{
    Rgb,
    Grey,
    Progressive,
    Cmyk,
};

const char* NameOf(Kind kind)
{
    switch (kind)
    {
    case Kind::Rgb:
        return "RGB";
    case Kind::Grey:
        return "grey";
    case Kind::Progressive:
        return "progressive";
    case Kind::Cmyk:
        return "CMYK";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

/// A width x height JPEG at path of smooth gradients and a few broad
/// blocks, tagged with Exif Orientation tag unless it is 1.
bool WriteJpeg(const wxString& path, Kind kind, int width, int height, int tag = 1)
{
    JpegEncoding encoding;
    encoding.width = std::uint32_t(width);
    encoding.height = std::uint32_t(height);
    encoding.inputSpace = kind == Kind::Grey ? 1 : kind == Kind::Cmyk ? 4 : 2;
    encoding.progressive = kind == Kind::Progressive;
    encoding.quality = 90;
    // Channel 0 ramps across, channel 1 ramps down, and the rest form a checkerboard. x * 5 /
    // width picks one of 5 columns and y * 3 / height one of 3 rows, and the sum's parity picks
    // 200 or 40. Smooth ramps plus sharp block edges make a draft decode measurably different from
    // an exact one.
    encoding.sample = [width, height](std::uint32_t x, std::uint32_t y, int channel)
    {
        const bool block = (x * 5 / std::uint32_t(width) + y * 3 / std::uint32_t(height)) % 2 != 0;
        switch (channel)
        {
        case 0:
            return static_cast<unsigned char>(x * 255 / std::uint32_t(width));
        case 1:
            return static_cast<unsigned char>(y * 255 / std::uint32_t(height));
        default:
            return static_cast<unsigned char>(block ? 200 : 40);
        }
    };
    if (!WriteFileBytes(path, EncodeJpegToMemory(encoding)))
        return false;
    // Tag 1 leaves the file untagged. Any other tag is written into the encoded file afterwards
    // through Exiv2.
    if (tag == 1)
        return true;
    std::unique_ptr<Exiv2::Image> file = ReadMetadata(path);
    if (!file)
        return false;
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = std::uint16_t(tag);
    file->setExifData(exif);
    file->writeMetadata();
    return true;
}

/// The JPEG at path decoded by the project's decoder at 1/scale of its
/// size, rows as stored, into image.
bool DecodeAtScale(const wxString& path, int scale, qlImage& image)
{
    const std::string bytes = ReadFileBytes(path);
    DecodedRows rows;
    bool loaded = false;
    // The decoder thread fills the DecodedRows while this thread waits on it. End is called after
    // LoadRows whatever it returned, marking the rows finished.
    std::thread decoder(
        [&]
        {
            wxMemoryInputStream stream(bytes.data(), bytes.size());
            qlJPEGHandler handler;
            loaded = handler.LoadRows(stream, rows);
            rows.End();
        });
    int width = 0, height = 0;
    // Asking for a scale happens only once the full size is known and the rows report themselves
    // scalable. WaitForScaledSize then replaces width and height with the scaled ones.
    bool whole = rows.WaitForSize(width, height) && rows.Scalable() &&
                 rows.WaitForScaledSize(scale, width, height);
    if (whole)
    {
        // All rows are held before waiting for them, and they are copied as 3 bytes per pixel.
        rows.Hold(height);
        whole = rows.WaitForRows(height) && qlImage::CreateUninitialised(image, width, height);
        if (whole)
            std::copy_n(rows.Rows(), std::size_t(width) * height * 3, image.GetData());
        image.SetGreyscale(rows.Greyscale());
    }
    else
        rows.GiveUp();
    decoder.join();
    return loaded && whole;
}

/// The pixels of the TIFF at path as stored, whatever its orientation tag
/// says, grey ones as RGB.
bool PixelsAsStored(const wxString& path, int& width, int& height, std::string& rgb)
{
    // A TIFF tagged other than 1 is read raw, so no loader turns it. With tag 1, stored and shown
    // pixels agree and the normal loader suffices.
    if (TiffOrientationOf(path) != 1)
        return ReadStoredPixels(path, width, height, rgb);
    qlImage image;
    if (!LoadImage(path, image))
        return false;
    width = image.GetWidth();
    height = image.GetHeight();
    rgb.assign(reinterpret_cast<const char*>(image.GetData()), std::size_t(width) * height * 3);
    return true;
}

ResizeResult Resize(const wxString& source, const wxString& output, const ResizeRequest& request)
{
    // The log records errors while it lives. gtest evaluates the streamed message only on failure,
    // so front() is read only from a non-empty list.
    RecordingLog log;
    const ResizeResult result = ResizeFile(source, output, request);
    EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    return result;
}

/// The peak signal-to-noise ratio of b's luma against a's, in dB; both the
/// same size.
double LumaPsnr(const qlImage& a, const qlImage& b)
{
    const std::size_t pixels = std::size_t(a.GetWidth()) * a.GetHeight();
    double squares = 0.0;
    for (std::size_t i = 0; i < pixels; ++i)
    {
        const unsigned char* p = a.GetData() + 3 * i;
        const unsigned char* q = b.GetData() + 3 * i;
        // The Rec. 601 luma weights are applied to the per-channel differences.
        const double d = 0.299 * (p[0] - q[0]) + 0.587 * (p[1] - q[1]) + 0.114 * (p[2] - q[2]);
        squares += d * d;
    }
    // Identical images give infinity rather than a division by zero.
    if (squares == 0.0)
        return INFINITY;
    return 10.0 * std::log10(255.0 * 255.0 * double(pixels) / squares);
}

TEST(DraftDecode, GivesTheExactResizeOfThePictureDecodedAtTheChosenScale)
{
    // The kept orientation leaves the output on the stored axes, where the
    // scaled picture's own resize can be compared with it.
    struct Case
    {
        Kind kind;
        int width, height, tag;
        ResizeDimension dimension;
        int value;
        int scale;
        // The size the whole picture asks for, on the stored axes.
        int targetWidth, targetHeight;
    };
    // Worked: 1200 x 800 at width 100 and scale 4 decodes to 300 x 200 and targets 100 x 66, since
    // 800 * 100 / 1200 is 66.67, truncated. In the tag 6 row, 100 wide as shown becomes 150 x 100
    // stored.
    const Case kCases[] = {
        {Kind::Rgb, 1200, 800, 1, ResizeDimension::Width, 100, 4, 100, 66},
        {Kind::Rgb, 1200, 800, 1, ResizeDimension::Width, 300, 2, 300, 200},
        {Kind::Grey, 1600, 1200, 1, ResizeDimension::Height, 75, 8, 100, 75},
        {Kind::Progressive, 1001, 667, 1, ResizeDimension::Percent, 20, 2, 200, 133},
        {Kind::Cmyk, 800, 800, 1, ResizeDimension::LongerSide, 100, 4, 100, 100},
        // Shown 800 x 1200: 100 wide as shown is 150 x 100 as stored.
        {Kind::Rgb, 1200, 800, 6, ResizeDimension::Width, 100, 4, 150, 100},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message()
                     << NameOf(c.kind) << " " << c.width << " x " << c.height << ", tag " << c.tag
                     << ", " << NameOf(c.dimension) << " " << c.value);
        TempDir dir;
        const wxString source = dir.File(wxT("source.jpg"));
        ASSERT_TRUE(WriteJpeg(source, c.kind, c.width, c.height, c.tag));
        ResizeRequest request;
        request.value = c.value;
        request.dimension = c.dimension;
        // Tagged sources keep their orientation, so the output stays on the stored axes that
        // DecodeAtScale returns.
        request.keepOrientation = c.tag != 1;
        request.draftDecode = true;
        const wxString fast = dir.File(wxT("fast.tif"));
        const ResizeResult result = Resize(source, fast, request);
        ASSERT_TRUE(result.IsWritten()) << result.reason;
        // The report says the whole source's size.
        EXPECT_EQ(result.sourceWidth, c.width);
        EXPECT_EQ(result.sourceHeight, c.height);
        EXPECT_EQ(result.targetWidth, c.targetWidth);
        EXPECT_EQ(result.targetHeight, c.targetHeight);

        qlImage scaled;
        ASSERT_TRUE(DecodeAtScale(source, c.scale, scaled));
        // The scaled sides round up: 1001 at scale 2 gives 501.
        EXPECT_EQ(scaled.GetWidth(), (c.width + c.scale - 1) / c.scale);
        EXPECT_EQ(scaled.GetHeight(), (c.height + c.scale - 1) / c.scale);
        const wxString scaledPath = dir.File(wxT("scaled.tif"));
        ASSERT_TRUE(scaled.SaveFile(scaledPath));
        // Only the value is set, to the target width, and the dimension is left at its default.
        // The height assertion below confirms that the scaled picture lands on the same target
        // size.
        ResizeRequest exact;
        exact.value = c.targetWidth;
        const wxString reference = dir.File(wxT("reference.tif"));
        const ResizeResult referenceResult = Resize(scaledPath, reference, exact);
        ASSERT_TRUE(referenceResult.IsWritten()) << referenceResult.reason;
        ASSERT_EQ(referenceResult.targetHeight, c.targetHeight);

        int width = 0, height = 0;
        std::string fastPixels, referencePixels;
        ASSERT_TRUE(PixelsAsStored(fast, width, height, fastPixels));
        EXPECT_TRUE(PixelsAsStored(reference, width, height, referencePixels));
        EXPECT_EQ(width, c.targetWidth);
        EXPECT_EQ(height, c.targetHeight);
        // The draft output must match, byte for byte, a plain resize of the picture decoded at
        // that scale.
        EXPECT_TRUE(fastPixels == referencePixels);
    }
}

TEST(DraftDecode, WhereNoScaleQualifiesTheBytesAreTheExactOnes)
{
    struct Case
    {
        const char* name;
        const char* source;
        int width, height, tag;
        int value;
    };
    // 400 and 266 are thirds of the shown width, and 700 enlarges. TIFF and PNG are not JPEG, so
    // no draft scale applies in any row.
    const Case kCases[] = {
        {"a JPEG to a third", "in.jpg", 1200, 800, 1, 400},
        {"a sideways JPEG to a third as shown", "in.jpg", 1200, 800, 6, 266},
        {"a JPEG enlarged", "in.jpg", 300, 200, 1, 700},
        {"a TIFF to a twelfth", "in.tif", 1200, 800, 1, 100},
        {"a PNG to a twelfth", "in.png", 1200, 800, 1, 100},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const wxString source = dir.File(wxString::FromUTF8(c.source));
        const Exiv2::ExifData camera = CameraExif(c.width, c.height);
        FixtureOptions options;
        options.exif = &camera;
        options.profile = FakeProfile(700);
        // WriteJpeg ignores the Exif and profile options; only the other formats are written
        // through WriteFixture with them.
        if (wxString(c.source).EndsWith(wxT(".jpg")))
            ASSERT_TRUE(WriteJpeg(source, Kind::Rgb, c.width, c.height, c.tag));
        else
            ASSERT_TRUE(WriteFixture(source, c.width, c.height, options));
        ResizeRequest request;
        request.value = c.value;
        const wxString exact = dir.File(wxT("exact.jpg"));
        ASSERT_TRUE(Resize(source, exact, request).IsWritten());
        // The same request is run twice, the second time with only draftDecode added. The two
        // output files must then hold the same bytes.
        request.draftDecode = true;
        const wxString fast = dir.File(wxT("fast.jpg"));
        ASSERT_TRUE(Resize(source, fast, request).IsWritten());
        EXPECT_TRUE(ReadFileBytes(fast) == ReadFileBytes(exact));
    }
}

TEST(DraftDecode, TheOutputHasTheRequestedSizeInEverySizeModeAndLooksLikeTheExactOne)
{
    // Odd sides, stored as shown and sideways (shown 802 x 1203), turned
    // upright: any mix-up of the axes would change the size or the picture.
    struct SizeCase
    {
        ResizeDimension dimension;
        int value;
    };
    const SizeCase kSizes[] = {{ResizeDimension::Width, 100},
                               {ResizeDimension::Height, 100},
                               {ResizeDimension::LongerSide, 150},
                               {ResizeDimension::ShorterSide, 90},
                               {ResizeDimension::Percent, 10}};
    // Tags 6 and 8 both show the picture sideways, so the shown sides swap to 802 x 1203.
    for (const int tag : {1, 6, 8})
    {
        TempDir dir;
        const wxString source = dir.File(wxT("source.jpg"));
        ASSERT_TRUE(WriteJpeg(source, Kind::Rgb, 1203, 802, tag));
        const bool sideways = tag != 1;
        const int shownWidth = sideways ? 802 : 1203, shownHeight = sideways ? 1203 : 802;
        for (const SizeCase& size : kSizes)
        {
            SCOPED_TRACE(testing::Message()
                         << "tag " << tag << ", " << NameOf(size.dimension) << " " << size.value);
            // The expected size is computed on the shown axes, because without keepOrientation the
            // output is turned upright.
            const TargetSize expected =
                ComputeTargetSize(shownWidth, shownHeight, size.value, size.dimension);
            ResizeRequest request;
            request.value = size.value;
            request.dimension = size.dimension;
            const wxString exact = dir.File(wxT("exact.tif"));
            ASSERT_TRUE(Resize(source, exact, request).IsWritten());
            request.draftDecode = true;
            const wxString fast = dir.File(wxT("fast.tif"));
            const ResizeResult result = Resize(source, fast, request);
            ASSERT_TRUE(result.IsWritten()) << result.reason;
            EXPECT_EQ(result.targetWidth, expected.width);
            EXPECT_EQ(result.targetHeight, expected.height);
            qlImage fastPixels, exactPixels;
            ASSERT_TRUE(LoadImage(fast, fastPixels));
            ASSERT_TRUE(LoadImage(exact, exactPixels));
            ASSERT_EQ(fastPixels.GetWidth(), expected.width);
            ASSERT_EQ(fastPixels.GetHeight(), expected.height);
            // A draft, not the exact bytes; close to them all the same.
            EXPECT_FALSE(std::equal(fastPixels.GetData(),
                                    fastPixels.GetData() + expected.width * expected.height * 3,
                                    exactPixels.GetData()));
            EXPECT_GT(LumaPsnr(exactPixels, fastPixels), 35.0);
        }
    }
}

} // namespace
