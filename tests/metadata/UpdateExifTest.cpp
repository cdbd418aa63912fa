/*
 * Checks how UpdateExif rewrites an ExifData block for a resized image: the four size tags,
 * Orientation and Software. Each test builds camera-style data with CameraExif and may first store
 * one tag with a chosen Exiv2 type and value. It then calls UpdateExif and checks the tags it
 * touched with ExpectSingle. OtherTags is captured before and after the call, so a change to any
 * unrelated tag also fails the test. Table-driven cases run under SCOPED_TRACE, so a failure names
 * its case.
 */
#include "metadata/UpdateExif.h"
#include "Identity.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace
{

// The order matters: indexes 0 and 2 hold the width and 1 and 3 the height, and the present and
// expected arrays in the size test follow the same order.
const char* const SizeKeys[] = {"Exif.Image.ImageWidth", "Exif.Image.ImageLength",
                                "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension"};

/// Key to "type:count:value" for every tag but the ones UpdateExif may touch.
std::map<std::string, std::string> OtherTags(const Exiv2::ExifData& exifData)
{
    // A std::map makes the comparison ignore entry order; if a key appears twice in the ExifData,
    // only the later datum's text survives here.
    std::map<std::string, std::string> tags;
    for (const Exiv2::Exifdatum& datum : exifData)
    {
        const std::string key = datum.key();
        // Only Software and the size keys are left out; Orientation is included, so the size and
        // Software tests also prove that UpdateExif leaves CameraExif's Orientation 6 unchanged.
        bool touched = key == "Exif.Image.Software";
        for (const char* sizeKey : SizeKeys)
            touched = touched || key == sizeKey;
        // Type and count are part of the text, so a SHORT turned into a LONG with the same value
        // still counts as a change.
        if (!touched)
            tags[key] = std::to_string(datum.typeId()) + ":" + std::to_string(datum.count()) + ":" +
                        datum.toString();
    }
    return tags;
}

// None of these is a size or Software tag, so each test adds exactly the tags it studies;
// Orientation is SHORT 6, a value the orientation test shows is kept.
Exiv2::ExifData CameraExif()
{
    Exiv2::ExifData exifData;
    exifData["Exif.Image.Make"] = "Quillon";
    exifData["Exif.Image.Model"] = "QX-1";
    exifData["Exif.Image.Orientation"] = uint16_t(6);
    exifData["Exif.Image.XResolution"] = Exiv2::URational(300, 1);
    exifData["Exif.Image.YResolution"] = Exiv2::URational(300, 1);
    exifData["Exif.Photo.DateTimeOriginal"] = "2024:05:01 10:00:00";
    exifData["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    return exifData;
}

// ASSERT_NE returns only from this helper, so the caller's loop still goes on to its next key
// after a missing entry; a count of exactly 1 is required.
void ExpectSingle(const Exiv2::ExifData& exifData, const char* key, Exiv2::TypeId type,
                  std::int32_t value)
{
    const auto entry = exifData.findKey(Exiv2::ExifKey(key));
    ASSERT_NE(entry, exifData.end()) << key;
    EXPECT_EQ(entry->typeId(), type) << key;
    EXPECT_EQ(entry->count(), 1u) << key;
    EXPECT_EQ(entry->toLong(), value) << key;
}

// With no Exif at all, UpdateExif must create nothing, not even Software.
TEST(UpdateExif, EmptyDataStaysEmpty)
{
    Exiv2::ExifData exifData;
    UpdateExif(exifData, 800, 533);
    EXPECT_TRUE(exifData.empty());
}

TEST(UpdateExif, SizeTagsPresentKeepTheirTypeAndAbsentOnesAreNotAdded)
{
    // width, length, pixelX and pixelY say which of the SizeKeys the source carries; sizeType is
    // the type they are stored with.
    struct Case
    {
        const char* name;
        bool width, length, pixelX, pixelY;
        Exiv2::TypeId sizeType;
        int targetWidth;
        /// The type written: the source's, unless the size does not fit it.
        Exiv2::TypeId expectedType;
    };
    // 70000 exceeds the SHORT maximum of 65535, so those width tags must come out LONG; the signed
    // LONG source must come out as unsigned LONG.
    const Case cases[] = {
        {"camera JPEG, SHORT dimensions", false, false, true, true, Exiv2::unsignedShort, 800,
         Exiv2::unsignedShort},
        {"camera JPEG, LONG dimensions", false, false, true, true, Exiv2::unsignedLong, 800,
         Exiv2::unsignedLong},
        {"TIFF first directory", true, true, false, false, Exiv2::unsignedShort, 800,
         Exiv2::unsignedShort},
        {"all four", true, true, true, true, Exiv2::unsignedLong, 800, Exiv2::unsignedLong},
        {"only width tags", true, false, true, false, Exiv2::unsignedShort, 800,
         Exiv2::unsignedShort},
        {"no size tags", false, false, false, false, Exiv2::unsignedShort, 800,
         Exiv2::unsignedShort},
        {"SHORT too small for the width", true, false, true, false, Exiv2::unsignedShort, 70000,
         Exiv2::unsignedLong},
        {"a signed type Exif does not allow", false, false, true, true, Exiv2::signedLong, 800,
         Exiv2::unsignedLong},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Exiv2::ExifData exifData = CameraExif();
        const bool present[] = {c.width, c.length, c.pixelX, c.pixelY};
        // Only the tags marked present are created, so the check below can tell whether UpdateExif
        // added an absent one.
        for (int i = 0; i < 4; ++i)
        {
            if (!present[i])
                continue;
            std::unique_ptr<Exiv2::Value> value(Exiv2::Value::create(c.sizeType).release());
            // This gives two components, 4000 and 17, so a count of 1 afterwards shows the tag was
            // rewritten as a single value rather than having only its first part overwritten.
            value->read("4000 17");
            exifData[SizeKeys[i]].setValue(value.get());
        }
        const auto before = OtherTags(exifData);

        UpdateExif(exifData, c.targetWidth, 533);

        // Width goes to indexes 0 and 2 and height to 1 and 3, matching SizeKeys.
        const std::int32_t expected[] = {c.targetWidth, 533, c.targetWidth, 533};
        for (int i = 0; i < 4; ++i)
        {
            // Any value above 0xFFFF is expected as LONG whatever the case lists; for example,
            // 70000 forces LONG on both width tags.
            if (present[i])
                ExpectSingle(exifData, SizeKeys[i],
                             expected[i] > 0xFFFF ? Exiv2::unsignedLong : c.expectedType,
                             expected[i]);
            else
                EXPECT_EQ(exifData.findKey(Exiv2::ExifKey(SizeKeys[i])), exifData.end())
                    << SizeKeys[i];
        }
        // Every other tag, Orientation included, must be unchanged in type, count and value.
        EXPECT_EQ(OtherTags(exifData), before);
    }
}

// Each source type or count must end as a single SHORT. A value outside 1 to 8 becomes 1. With
// several components, the first one counts: "3 6" gives 3. LONG 65542 gives 1, not 6, so the value
// is not cut to 16 bits (65542 - 65536 = 6). A text "6" also gives 1.
TEST(UpdateExif, OrientationBecomesOneShortOfOneToEight)
{
    struct Case
    {
        const char* name;
        Exiv2::TypeId type;
        const char* value;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"SHORT 6 stays", Exiv2::unsignedShort, "6", 6},
        {"LONG 6", Exiv2::unsignedLong, "6", 6},
        {"SHORT 0", Exiv2::unsignedShort, "0", 1},
        {"SHORT 9", Exiv2::unsignedShort, "9", 1},
        {"SHORT 65535", Exiv2::unsignedShort, "65535", 1},
        {"LONG 65542", Exiv2::unsignedLong, "65542", 1},
        {"two SHORTs, the first read", Exiv2::unsignedShort, "3 6", 3},
        {"text", Exiv2::asciiString, "6", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Exiv2::ExifData exifData = CameraExif();
        std::unique_ptr<Exiv2::Value> value(Exiv2::Value::create(c.type).release());
        value->read(c.value);
        exifData["Exif.Image.Orientation"].setValue(value.get());

        // The size is irrelevant here; only Orientation is checked.
        UpdateExif(exifData, 10, 10);

        ExpectSingle(exifData, "Exif.Image.Orientation", Exiv2::unsignedShort, c.expected);
    }
}

// An existing Software tag, whatever its text or type, is replaced in place. A missing one is
// added as the last entry. The result is always ASCII holding the title and version from
// Identity.h.
TEST(UpdateExif, SoftwareIsReplacedOrAppendedAsAscii)
{
    struct Case
    {
        const char* name;
        const char* existing; // nullptr: no Software tag
        Exiv2::TypeId existingType;
    };
    const Case cases[] = {
        {"absent", nullptr, Exiv2::asciiString},
        {"another program's", "Camera Firmware 1.0.3", Exiv2::asciiString},
        {"an older name of ours", "Pixmora 2.0", Exiv2::asciiString},
        {"stored with a wrong type", "65 66 67", Exiv2::undefined},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Exiv2::ExifData exifData = CameraExif();
        if (c.existing)
        {
            std::unique_ptr<Exiv2::Value> value(Exiv2::Value::create(c.existingType).release());
            value->read(c.existing);
            exifData["Exif.Image.Software"].setValue(value.get());
        }
        // Replacing keeps the entry count and appending raises it by one, as checked below.
        const long countBefore = exifData.count();
        const auto before = OtherTags(exifData);

        UpdateExif(exifData, 10, 10);

        const auto software = exifData.findKey(Exiv2::ExifKey("Exif.Image.Software"));
        ASSERT_NE(software, exifData.end());
        EXPECT_EQ(software->typeId(), Exiv2::asciiString);
        EXPECT_EQ(software->toString(), PIXMORA_TITLE " " PIXMORA_VERSION);
        // sizeof on a string literal counts its terminating NUL, so the expected count is the text
        // length plus one.
        EXPECT_EQ(software->count(), sizeof(PIXMORA_TITLE " " PIXMORA_VERSION))
            << "Exif text ends in a NUL byte";
        EXPECT_EQ(exifData.count(), countBefore + (c.existing ? 0 : 1));
        if (!c.existing)
        {
            // --end() is the last entry, so a newly created Software tag must have been appended
            // rather than inserted.
            EXPECT_EQ((--exifData.end())->key(), "Exif.Image.Software");
        }
        EXPECT_EQ(OtherTags(exifData), before);
    }
}

} // namespace
