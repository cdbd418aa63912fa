/*
 * Builds the inputs the job tests read and the helpers that inspect what the job wrote.
 * FakeProfile makes ICC profile bytes: LittleCMS output when the size allows it, otherwise bytes
 * shaped by hand. WriteFixture saves generated pixels through qlImage, then reopens the saved file
 * with Exiv2 to replace its metadata. The two TIFF writers go straight to libtiff to make files
 * the other path cannot. The readers turn Exiv2 data into maps and vectors of strings that tests
 * compare whole.
 */
#include "tests/job/JobFixtures.h"

#include "metadata/ToStdString.h"

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/mstream.h>

#include <lcms2.h>
#include <tiffio.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

/// A display profile LittleCMS builds (its own primaries and a gamma of
/// 1.8, so that it is no copy of sRGB), with a private tag of padding bytes
/// filled with the pattern: size bytes in all. Empty when it cannot be made
/// that size.
std::string UsableProfile(size_t size)
{
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE primaries = {{0.66, 0.32, 1}, {0.29, 0.61, 1}, {0.15, 0.07, 1}};
    // One gamma curve serves all three channels, and it is freed right after profile creation on
    // every path.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    std::string bytes;
    // Saving with a null buffer only measures. base becomes the profile's size without the private
    // tag, and the check leaves at least 4 padding bytes beyond the 12-byte entry.
    cmsUInt32Number base = 0;
    if (profile && cmsSaveProfileToMem(profile, nullptr, &base) && size >= base + 16)
    {
        // The tag's entry takes 12 bytes and its data is padded to 4.
        std::string padding(size - base - 12, '\0');
        // Byte i is (i*31+7) mod 256, so the first three are 7, 38 and 69, and a shifted or
        // reordered run changes the bytes.
        for (size_t i = 0; i < padding.size(); ++i)
            padding[i] = static_cast<char>((i * 31 + 7) & 0xff);
        cmsUInt32Number length = 0;
        // The profile is measured again with the tag written. Only an exact match to size is kept;
        // any other layout leaves bytes empty, and FakeProfile falls back to shaped bytes.
        if (cmsWriteRawTag(profile, static_cast<cmsTagSignature>(0x7078706Eu /* pxpn */),
                           padding.data(), static_cast<cmsUInt32Number>(padding.size())) &&
            cmsSaveProfileToMem(profile, nullptr, &length) && length == size)
        {
            // The second save fills a buffer sized by the measurement, with length passed in as
            // that buffer's size.
            bytes.resize(length);
            cmsSaveProfileToMem(profile, &bytes[0], &length);
        }
    }
    // Closed on every path, including when saving or the size check failed.
    if (profile)
        cmsCloseProfile(profile);
    return bytes;
}

} // namespace

std::string FakeProfile(size_t size)
{
    // Sizes a multiple of 4 and large enough make a profile every output
    // keeps; the others only look like one.
    const std::string usable = size % 4 == 0 ? UsableProfile(size) : std::string();
    if (!usable.empty())
        return usable;
    // Fallback: the whole buffer gets the padding pattern first, then header fields overwrite
    // parts of it.
    std::string profile(size, '\0');
    for (size_t i = 0; i < size; ++i)
        profile[i] = static_cast<char>((i * 31 + 7) & 0xff);
    // Bytes 0 to 3 hold size, most significant byte first, so size 300 gives 00 00 01 2C.
    for (int i = 0; i < 4; ++i)
        profile[static_cast<size_t>(i)] = static_cast<char>((size >> (24 - 8 * i)) & 0xff);
    profile.replace(36, 4, "acsp");
    // A version 4.3 RGB display profile with an empty tag table, which the
    // colour library reads: the job writes only such a profile with RGB
    // pixels.
    if (size >= 132)
    {
        profile.replace(8, 4, std::string("\x04\x30\0\0", 4));
        profile.replace(12, 4, "mntr");
        profile.replace(16, 4, "RGB ");
        profile.replace(20, 4, "XYZ ");
        // Offset 128 holds the tag count. It is zeroed so that a reader finds no tag entries in
        // the pattern bytes that follow.
        profile.replace(128, 4, std::string(4, '\0'));
    }
    return profile;
}

Exiv2::ExifData CameraExif(int width, int height)
{
    Exiv2::ExifData exifData;
    exifData["Exif.Image.Make"] = "Quillon";
    exifData["Exif.Image.Model"] = "QX-1 Mark II";
    exifData["Exif.Image.Orientation"] = uint16_t(1);
    exifData["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exifData["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exifData["Exif.Image.ResolutionUnit"] = uint16_t(2);
    exifData["Exif.Image.Software"] = "QX Firmware 1.0.3";
    exifData["Exif.Image.DateTime"] = "2024:05:01 10:00:00";
    exifData["Exif.Image.Artist"] = "A. Photographer";
    exifData["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exifData["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exifData["Exif.Photo.ISOSpeedRatings"] = uint16_t(200);
    exifData["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    exifData["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exifData["Exif.Photo.ColorSpace"] = uint16_t(1);
    // The only values taken from the arguments, each cast to 16 bits.
    exifData["Exif.Photo.PixelXDimension"] = uint16_t(width);
    exifData["Exif.Photo.PixelYDimension"] = uint16_t(height);
    exifData["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
    exifData["Exif.GPSInfo.GPSLatitudeRef"] = "N";
    return exifData;
}

Exiv2::XmpData AgencyXmp(int width, int height)
{
    Exiv2::XmpData xmpData;
    // Each assignment to an array property adds an item.
    xmpData["Xmp.dc.creator"] = "Ann Example";
    xmpData["Xmp.dc.creator"] = "Bo Example";
    xmpData["Xmp.dc.rights"] = "lang=x-default (c) 2024 Ann Example, all rights reserved";
    xmpData["Xmp.dc.description"] = "lang=x-default A harbour at dawn";
    xmpData["Xmp.dc.subject"] = "harbour";
    xmpData["Xmp.dc.subject"] = "dawn";
    xmpData["Xmp.photoshop.Credit"] = "Example Agency";
    xmpData["Xmp.xmpRights.Marked"] = "True";
    // The structure is added first and marked as a struct, so the field assigned next has a parent
    // to sit under.
    Exiv2::XmpTextValue contact;
    contact.setXmpStruct();
    xmpData.add(Exiv2::XmpKey("Xmp.iptc.CreatorContactInfo"), &contact);
    xmpData["Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiEmailWork"] = "ann@example.org";
    // The size properties are text made from the arguments, so width 640 becomes "640" in all
    // three width properties.
    xmpData["Xmp.tiff.ImageWidth"] = std::to_string(width);
    xmpData["Xmp.tiff.ImageLength"] = std::to_string(height);
    xmpData["Xmp.exif.PixelXDimension"] = std::to_string(width);
    xmpData["Xmp.exif.PixelYDimension"] = std::to_string(height);
    xmpData["Xmp.tiff.Orientation"] = "1";
    return xmpData;
}

Exiv2::IptcData AgencyIptc()
{
    Exiv2::IptcData iptcData;
    iptcData["Iptc.Application2.Byline"] = "Ann Example";
    iptcData["Iptc.Application2.Copyright"] = "(c) 2024 Ann Example";
    iptcData["Iptc.Application2.Caption"] = "A harbour at dawn";
    // add appends a new dataset each time, so all three keywords remain as repeated datasets.
    // Assigning through operator[] would reach the first one again instead.
    for (const char* keyword : {"harbour", "dawn", "boats"})
    {
        Exiv2::StringValue value(keyword);
        iptcData.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
    }
    return iptcData;
}

std::string WithJpegSegment(const std::string& jpeg, unsigned char marker,
                            const std::string& payload)
{
    // The segment length counts its own two length bytes. A 14-byte payload gives 16, written as
    // 00 10, high byte first.
    const size_t length = payload.size() + 2;
    std::string segment = {'\xff', static_cast<char>(marker), static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xff)};
    // Inserted after the first two bytes, the start-of-image marker, so it becomes the first
    // segment and the rest follows unchanged.
    return jpeg.substr(0, 2) + segment + payload + jpeg.substr(2);
}

bool WriteBigTiffFixture(const wxString& path, int width, int height, const std::string& profile)
{
    // A deleter, so that every early return below closes the file.
    struct Closer
    {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };
    // "8": the BigTIFF layout, with 64-bit offsets.
    std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.utf8_str(), "w8"));
    if (!tiff)
        return false;
    TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // A single strip holds the whole picture, filled row by row.
    TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    if (!profile.empty())
        TIFFSetField(tiff.get(), TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()),
                     profile.data());
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Values wrap to a byte: x = 40 gives 280, stored as 24. The XOR term makes blue vary
            // with both x and y.
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(x * 7);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(y * 5);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>((x ^ y) * 3);
        }
        if (TIFFWriteScanline(tiff.get(), row.data(), static_cast<uint32_t>(y), 0) < 0)
            return false;
    }
    // Writes the tag directory; the handle closes the file after this.
    return TIFFWriteDirectory(tiff.get()) != 0;
}

bool WriteLargeLzwTiffFixture(const wxString& path, int side)
{
    struct Closer
    {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };
    constexpr uint32_t kRowsPerStrip = 16;
    // Both files get the same tags except the height, so the strip encoded in the small file is
    // valid raw data for the large one.
    const auto setTags = [side](TIFF* tiff, uint32_t height)
    {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(side));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    };
    // The strip, encoded once by the library in a file of its own.
    std::string strip;
    {
        // A temporary file next to the target, removed once its strip is read back.
        const wxString stripPath = path + wxT(".strip");
        {
            // Inner scope: the writer closes, flushing strip and directory, before the same file
            // is reopened for reading.
            std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(stripPath.utf8_str(), "w"));
            if (!tiff)
                return false;
            setTags(tiff.get(), kRowsPerStrip);
            std::vector<unsigned char> row(static_cast<size_t>(side) * 3);
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<unsigned char>(i / 3 * 255 / static_cast<size_t>(side));
            for (uint32_t y = 0; y < kRowsPerStrip; ++y)
                if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0)
                    return false;
        }
        std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(stripPath.utf8_str(), "r"));
        if (!tiff)
            return false;
        // Strip 0 is read back still compressed; a short read fails the fixture.
        strip.resize(static_cast<size_t>(TIFFRawStripSize(tiff.get(), 0)));
        const tmsize_t read = TIFFReadRawStrip(tiff.get(), 0, &strip[0], strip.size());
        // The handle is closed before the file is removed.
        tiff.reset();
        wxRemoveFile(stripPath);
        if (read != static_cast<tmsize_t>(strip.size()))
            return false;
    }
    std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.utf8_str(), "w"));
    if (!tiff)
        return false;
    setTags(tiff.get(), static_cast<uint32_t>(side));
    // Writes side/16 copies of the same compressed strip, so side 4096 gives 256 strips.
    for (uint32_t s = 0; s < static_cast<uint32_t>(side) / kRowsPerStrip; ++s)
        if (TIFFWriteRawStrip(tiff.get(), s, &strip[0], static_cast<tmsize_t>(strip.size())) < 0)
            return false;
    return TIFFWriteDirectory(tiff.get()) != 0;
}

bool WriteFixture(const wxString& path, int width, int height, const FixtureOptions& options)
{
    qlImage image;
    image.Create(width, height, false);
    unsigned char* pixels = image.GetData();
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            unsigned char* pixel = pixels + (static_cast<size_t>(y) * width + x) * 3;
            // Red rises to 255 at the last column and green to 255 at the last row. A side of 1
            // divides by 1. With width 5, x = 2 gives 127 and x = 4 gives 255.
            pixel[0] = static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
            pixel[1] = static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1));
            // Blue is 0 or 200 in a checkerboard of 8x8 blocks.
            pixel[2] = static_cast<unsigned char>(((x / 8 + y / 8) % 2) * 200);
        }
    }
    if (!options.profile.empty())
        image.SetICCProfile(reinterpret_cast<const unsigned char*>(options.profile.data()),
                            static_cast<std::uint32_t>(options.profile.size()));
    if (!image.SaveFile(path))
        return false;
    // With no metadata requested, the file stays as the handler wrote it.
    if (!options.exif && !options.xmp && !options.iptc && options.comment.empty())
        return true;

    // Second pass: Exiv2 reopens the saved file, the requested blocks replace what the handler
    // wrote, and writeMetadata rewrites the file. A format Exiv2 cannot open fails here.
    std::unique_ptr<Exiv2::Image> file = ReadMetadata(path);
    if (!file)
        return false;
    if (options.exif)
        file->setExifData(*options.exif);
    if (options.xmp)
        file->setXmpData(*options.xmp);
    if (options.iptc)
        file->setIptcData(*options.iptc);
    if (!options.comment.empty())
        file->setComment(options.comment);
    file->writeMetadata();
    return true;
}

std::unique_ptr<Exiv2::Image> ReadMetadata(const wxString& path)
{
    try
    {
        // The factory's pointer is released into a std::unique_ptr. Any Exiv2 error while opening
        // or reading yields nullptr.
        std::unique_ptr<Exiv2::Image> image(
            Exiv2::ImageFactory::open(ToStdString(path), false).release());
        image->readMetadata();
        return image;
    }
    catch (const Exiv2::AnyError&)
    {
        return nullptr;
    }
}

std::map<std::string, std::string> ExifTags(const Exiv2::ExifData& exifData,
                                            std::initializer_list<const char*> except)
{
    std::map<std::string, std::string> tags;
    for (const Exiv2::Exifdatum& datum : exifData)
    {
        bool skipped = false;
        // Every datum is checked against the whole except list. A key that occurs twice keeps only
        // its last value in the map.
        for (const char* key : except)
            skipped = skipped || datum.key() == key;
        if (!skipped)
            tags[datum.key()] = std::string(datum.typeName() ? datum.typeName() : "?") + " " +
                                std::to_string(datum.count()) + " " + datum.toString();
    }
    return tags;
}

std::map<std::string, std::string> XmpProperties(const Exiv2::XmpData& xmpData,
                                                 std::initializer_list<const char*> except)
{
    std::map<std::string, std::string> properties;
    for (const Exiv2::Xmpdatum& datum : xmpData)
    {
        bool skipped = false;
        for (const char* key : except)
            skipped = skipped || datum.key() == key;
        if (!skipped)
            properties[datum.key()] =
                std::string(datum.typeName() ? datum.typeName() : "?") + " " + datum.toString();
    }
    return properties;
}

std::vector<std::string> IptcDatasets(const Exiv2::IptcData& iptcData)
{
    std::vector<std::string> datasets;
    // A vector, not a map, so order and repeated keys such as the three keywords survive.
    for (const Exiv2::Iptcdatum& datum : iptcData)
        datasets.push_back(datum.key() + "=" + datum.toString());
    return datasets;
}

bool LoadImage(const wxString& path, qlImage& image)
{
    // The whole file is read into memory and decoded from a stream with type detection, so the
    // file name plays no part. A short read fails.
    wxFFile file(path, wxT("rb"));
    if (!file.IsOpened())
        return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(file.Length()));
    if (file.Read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return image.LoadFile(stream, wxBITMAP_TYPE_ANY, -1) && image.IsOk();
}

std::string Profile(const qlImage& image)
{
    // Copies as many bytes as the image reports for its profile.
    return std::string(reinterpret_cast<const char*>(image.GetICCProfile()),
                       image.GetICCProfileLength());
}
