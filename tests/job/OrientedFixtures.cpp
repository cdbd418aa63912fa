/*
 * Writes pictures whose four corner blocks have distinct colours, tagged with an orientation, and
 * checks what a job made of them. There are three kinds. The first is a JPEG with camera Exif and
 * a thumbnail. The second is a TIFF written by libtiff with its own Orientation tag. The third is
 * a picture saved by qlImage whose Exif gets the Orientation. CornersAsShown reads the stored
 * pixels back and uses ShownPixelSource to find which stored corner a viewer shows at each
 * displayed corner. It then matches the sampled pixel to the nearest palette colour.
 */
#include "tests/job/OrientedFixtures.h"

#include "codecs/qlImage.h"
#include "tests/job/JobFixtures.h"
#include "tests/job/ShownPixel.h"
#include "tests/support/EncodeJpegToMemory.h"
#include "tests/support/TestSupport.h"

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{

struct TIFFCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TIFFHandle = std::unique_ptr<TIFF, TIFFCloser>;

struct Colour
{
    const char* name;
    unsigned char rgb[3];
};
const Colour kRed = {"red", {220, 40, 40}};
const Colour kBlue = {"blue", {40, 40, 220}};
const Colour kGreen = {"green", {40, 220, 40}};
const Colour kGrey = {"grey", {128, 128, 128}};
// The palette Nearest chooses from.
const Colour* const kColours[] = {&kRed, &kBlue, &kGreen, &kGrey};

// The corner blocks' side, a quarter of the shorter side or more, so that
// they survive a resize to a third.
constexpr int kBlock = 12;

// In the stored picture: red top-left, blue top-right, green bottom-left, grey bottom-right.
const Colour& StoredCorner(bool right, bool bottom)
{
    if (bottom)
        return right ? kGrey : kGreen;
    return right ? kBlue : kRed;
}

const Colour& StoredColourAt(int x, int y)
{
    // A pixel is in a corner block when it lies within kBlock of both a vertical and a horizontal
    // edge. Every other pixel is grey.
    const bool left = x < kBlock, right = x >= kOrientedWidth - kBlock;
    const bool top = y < kBlock, bottom = y >= kOrientedHeight - kBlock;
    if ((left || right) && (top || bottom))
        return StoredCorner(right, bottom);
    return kGrey;
}

const Colour& Nearest(const unsigned char* rgb)
{
    const Colour* best = kColours[0];
    int bestDistance = 1 << 30;
    for (const Colour* colour : kColours)
    {
        // Squared RGB distance: (200, 60, 50) is 400 + 400 + 100 = 900 from red. Strict less keeps
        // the earlier colour on a tie.
        int distance = 0;
        for (int c = 0; c < 3; ++c)
            distance += (rgb[c] - colour->rgb[c]) * (rgb[c] - colour->rgb[c]);
        if (distance < bestDistance)
            best = colour, bestDistance = distance;
    }
    return *best;
}

std::vector<unsigned char> StoredPixels()
{
    std::vector<unsigned char> rgb(std::size_t(kOrientedWidth) * kOrientedHeight * 3);
    for (int y = 0; y < kOrientedHeight; ++y)
        for (int x = 0; x < kOrientedWidth; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(std::size_t(y) * kOrientedWidth + x) * 3 + c] = StoredColourAt(x, y).rgb[c];
    return rgb;
}

bool WriteTiffWithOwnTag(const wxString& path, int tag)
{
    TIFFHandle tiff(TIFFOpen(path.utf8_str(), "w"));
    if (!tiff)
        return false;
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kOrientedWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kOrientedHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The orientation goes into libtiff's own tag, and no Exif is written.
    TIFFSetField(t, TIFFTAG_ORIENTATION, tag);
    std::vector<unsigned char> rgb = StoredPixels();
    for (int y = 0; y < kOrientedHeight; ++y)
        if (TIFFWriteScanline(t, rgb.data() + std::size_t(y) * kOrientedWidth * 3,
                              static_cast<std::uint32_t>(y), 0) < 0)
            return false;
    // The directory is written when the handle closes the file on return.
    return true;
}

std::string SmallJpeg()
{
    JpegEncoding encoding;
    encoding.width = 12;
    encoding.height = 8;
    // Every channel is 200 in the left six columns and 30 in the right six, the same on every row.
    encoding.sample = [](std::uint32_t x, std::uint32_t, int) { return x < 6 ? 200 : 30; };
    return EncodeJpegToMemory(encoding);
}

} // namespace

const char* NameOf(OrientedKind kind)
{
    switch (kind)
    {
    case OrientedKind::JpegExif:
        return "JPEG with Exif";
    case OrientedKind::TiffOwnTag:
        return "TIFF with its own tag";
    case OrientedKind::TiffExifTag:
        return "TIFF with an Exif tag";
    }
    // Reached only for a value outside the listed cases.
    return "?";
}

bool WriteOrientedFixture(const wxString& path, OrientedKind kind, int tag)
{
    if (kind == OrientedKind::TiffOwnTag)
        return WriteTiffWithOwnTag(path, tag);
    qlImage image;
    image.Create(kOrientedWidth, kOrientedHeight, false);
    const std::vector<unsigned char> rgb = StoredPixels();
    std::copy(rgb.begin(), rgb.end(), image.GetData());
    // High quality keeps the lossy JPEG's block colours near their palette values.
    image.SetOption(wxIMAGE_OPTION_QUALITY, 95);
    if (!image.SaveFile(path))
        return false;
    // Second pass through Exiv2, as in WriteFixture; fails when Exiv2 cannot open the saved file.
    std::unique_ptr<Exiv2::Image> file = ReadMetadata(path);
    if (!file)
        return false;
    Exiv2::ExifData exifData;
    if (kind == OrientedKind::JpegExif)
    {
        // The JPEG gets a fresh camera Exif block with an embedded JPEG thumbnail, replacing
        // whatever Exif the handler wrote.
        exifData = CameraExif(kOrientedWidth, kOrientedHeight);
        const std::string thumbnail = SmallJpeg();
        Exiv2::ExifThumb(exifData).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
            static_cast<long>(thumbnail.size()));
    }
    else
    {
        // The TIFF keeps the Exif read back from the file, with DateTimeOriginal added.
        exifData = file->exifData();
        exifData["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    }
    // Set last, so the tag overrides the 1 that CameraExif writes.
    exifData["Exif.Image.Orientation"] = static_cast<std::uint16_t>(tag);
    file->setExifData(exifData);
    file->writeMetadata();
    return true;
}

bool ReadStoredPixels(const wxString& path, int& width, int& height, std::string& rgb)
{
    const std::string head = ReadFileBytes(path).substr(0, 2);
    // A file starting with II or MM is read through libtiff, which returns rows as stored with no
    // turn applied. Anything else goes through LoadImage.
    if (head != "II" && head != "MM")
    {
        qlImage image;
        if (!LoadImage(path, image))
            return false;
        width = image.GetWidth();
        height = image.GetHeight();
        rgb.assign(reinterpret_cast<const char*>(image.GetData()), std::size_t(width) * height * 3);
        return true;
    }
    TIFFHandle tiff(TIFFOpen(path.utf8_str(), "r"));
    if (!tiff)
        return false;
    std::uint32_t w = 0, h = 0;
    std::uint16_t samples = 0, bits = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    // Only contiguous 8-bit RGB is accepted. A scanline size other than width*3 means another
    // layout, which is refused.
    if (samples != 3 || bits != 8 || TIFFScanlineSize(tiff.get()) != tmsize_t(w) * 3)
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    rgb.assign(std::size_t(w) * h * 3, '\0');
    for (std::uint32_t y = 0; y < h; ++y)
        if (TIFFReadScanline(tiff.get(), &rgb[std::size_t(y) * w * 3], y, 0) < 0)
            return false;
    return true;
}

int ExifOrientationOf(const wxString& path)
{
    const std::unique_ptr<Exiv2::Image> file = ReadMetadata(path);
    if (!file)
        return 0;
    const Exiv2::ExifData& exifData = file->exifData();
    const auto entry = exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    // Returns 0 when the file cannot be read, 1 when the tag is absent, and the tag's value
    // otherwise.
    return entry == exifData.end() ? 1 : static_cast<int>(entry->toLong());
}

int TiffOrientationOf(const wxString& path)
{
    TIFFHandle tiff(TIFFOpen(path.utf8_str(), "r"));
    if (!tiff)
        return 0;
    std::uint16_t tag = 0;
    // libtiff's default fills in an absent tag, so 0 comes back only when the file does not open.
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &tag);
    return tag;
}

bool HasExifThumbnail(const wxString& path)
{
    const std::unique_ptr<Exiv2::Image> file = ReadMetadata(path);
    // True when a thumbnail copied out of the Exif has at least one byte.
    return file && Exiv2::ExifThumbC(file->exifData()).copy().size_ > 0;
}

testing::AssertionResult CornersAsShown(const wxString& path, int shownTag)
{
    int width = 0, height = 0;
    std::string rgb;
    if (!ReadStoredPixels(path, width, height, rgb))
        return testing::AssertionFailure() << "cannot read " << path;
    if (width < 4 || height < 4)
        return testing::AssertionFailure() << "too small: " << width << " x " << height;
    // The shown sides come from the fixture's own sides, swapped for sideways tags, and do not
    // depend on the file read.
    const int shownWidth = ShownSideways(shownTag) ? kOrientedHeight : kOrientedWidth;
    const int shownHeight = ShownSideways(shownTag) ? kOrientedWidth : kOrientedHeight;
    for (bool right : {false, true})
        for (bool bottom : {false, true})
        {
            int sx = 0, sy = 0;
            // Each shown corner comes from a stored corner, where sx is 0 or width-1 and sy is 0
            // or height-1. So > 0 picks the right or bottom block.
            ShownPixelSource(shownTag, right ? shownWidth - 1 : 0, bottom ? shownHeight - 1 : 0,
                             kOrientedWidth, kOrientedHeight, sx, sy);
            const Colour& expected = StoredCorner(sx > 0, sy > 0);
            // One pixel in, away from the edge's ringing.
            const int x = right ? width - 2 : 1, y = bottom ? height - 2 : 1;
            // Sampled at the file's own size, so a resized output still lands inside the corner
            // block.
            const Colour& found = Nearest(
                reinterpret_cast<const unsigned char*>(&rgb[(std::size_t(y) * width + x) * 3]));
            // Compared by address, since Nearest returns one of the palette constants.
            if (&found != &expected)
                return testing::AssertionFailure()
                       << (bottom ? "bottom " : "top ") << (right ? "right" : "left") << " is "
                       << found.name << ", a viewer shows " << expected.name << " there";
        }
    return testing::AssertionSuccess();
}
