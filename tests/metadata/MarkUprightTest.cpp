// An output turned upright says so: its Orientation becomes 1 and the
// thumbnail, stored as turned as the source, goes; nothing else changes.

#include "metadata/UpdateExif.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace
{

/// Key to "type:count:value" of every tag but the orientation and the
/// thumbnail's.
std::map<std::string, std::string> OtherTags(const Exiv2::ExifData& exifData)
{
    std::map<std::string, std::string> tags;
    for (const Exiv2::Exifdatum& datum : exifData)
        if (datum.key() != "Exif.Image.Orientation" && datum.groupName() != "Thumbnail")
            tags[datum.key()] = std::to_string(datum.typeId()) + ":" +
                                std::to_string(datum.count()) + ":" + datum.toString();
    return tags;
}

bool HasThumbnailTags(const Exiv2::ExifData& exifData)
{
    for (const Exiv2::Exifdatum& datum : exifData)
        if (datum.groupName() == "Thumbnail")
            return true;
    return false;
}

TEST(MarkUpright, OrientationBecomesOneShortAndTheThumbnailGoes)
{
    struct Case
    {
        const char* name;
        const char* orientation; // nullptr: no Orientation tag
        Exiv2::TypeId type;
        bool thumbnail;
    };
    const Case kCases[] = {
        {"6 as a SHORT, with a thumbnail", "6", Exiv2::unsignedShort, true},
        {"8 as a LONG", "8", Exiv2::unsignedLong, false},
        {"two values", "3 3", Exiv2::unsignedShort, true},
        {"no tag, a thumbnail", nullptr, Exiv2::unsignedShort, true},
    };
    const std::string thumbnail("\xFF\xD8\xFF\xD9", 4);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Exiv2::ExifData exifData;
        exifData["Exif.Image.Make"] = "Quillon";
        exifData["Exif.Photo.PixelXDimension"] = std::uint32_t(640);
        if (c.orientation)
        {
            std::unique_ptr<Exiv2::Value> value(Exiv2::Value::create(c.type).release());
            value->read(c.orientation);
            exifData["Exif.Image.Orientation"].setValue(value.get());
        }
        if (c.thumbnail)
        {
            Exiv2::ExifThumb(exifData).setJpegThumbnail(
                reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                static_cast<long>(thumbnail.size()));
            ASSERT_TRUE(HasThumbnailTags(exifData));
        }
        const auto before = OtherTags(exifData);

        MarkUpright(exifData);

        const auto orientation = exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (c.orientation)
        {
            ASSERT_NE(orientation, exifData.end());
            EXPECT_EQ(orientation->typeId(), Exiv2::unsignedShort);
            EXPECT_EQ(orientation->count(), 1u);
            EXPECT_EQ(orientation->toLong(), 1);
        }
        else
            EXPECT_EQ(orientation, exifData.end()) << "added where there was none";
        EXPECT_FALSE(HasThumbnailTags(exifData));
        EXPECT_EQ(Exiv2::ExifThumbC(exifData).copy().size_, 0);
        EXPECT_EQ(OtherTags(exifData), before);
    }
}

} // namespace
