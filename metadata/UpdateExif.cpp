#include "metadata/UpdateExif.h"

#include "Identity.h"

#include <exiv2/value.hpp>

#include <cstdint>

namespace
{

/// A size tag keeps its type, SHORT or LONG as Exif allows (a reader that
/// validates the file warns of any other); a SHORT too small for the new
/// size, or a tag of another type, becomes a LONG.
void ReplaceIfPresent(Exiv2::ExifData& exifData, const char* key, int value)
{
    const auto entry = exifData.findKey(Exiv2::ExifKey(key));
    if (entry == exifData.end())
        return;
    if (entry->typeId() == Exiv2::unsignedShort && value <= 0xFFFF)
    {
        Exiv2::UShortValue shortValue;
        shortValue.value_.push_back(static_cast<std::uint16_t>(value));
        entry->setValue(&shortValue);
        return;
    }
    Exiv2::ULongValue longValue;
    longValue.value_.push_back(static_cast<std::uint32_t>(value));
    entry->setValue(&longValue);
}

/// The orientation as the decoders read it: the first value of a SHORT
/// or a LONG, and 1 for any value outside 1 to 8 or of another type.
/// Written back as the one SHORT Exif defines, so that no output shows a
/// value no reader turns by, or turns by one the pixels did not follow.
void NormaliseOrientation(Exiv2::ExifData& exifData)
{
    const auto entry = exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (entry == exifData.end())
        return;
    const bool readable = entry->count() >= 1 && (entry->typeId() == Exiv2::unsignedShort ||
                                                  entry->typeId() == Exiv2::unsignedLong);
    long value = readable ? entry->toLong(0) : 1;
    if (value < 1 || value > 8)
        value = 1;
    if (entry->typeId() == Exiv2::unsignedShort && entry->count() == 1 && entry->toLong(0) == value)
        return;
    Exiv2::UShortValue orientation;
    orientation.value_.push_back(static_cast<std::uint16_t>(value));
    entry->setValue(&orientation);
}

} // namespace

void UpdateExif(Exiv2::ExifData& exifData, int targetWidth, int targetHeight)
{
    if (exifData.empty())
        return;
    // Set as an ASCII value rather than parsed into the entry's old type: a
    // source that stored the name with a wrong type would otherwise keep junk.
    // read() adds the terminating NUL that Exif requires; the constructor
    // taking the text does not.
    Exiv2::AsciiValue software;
    software.read(PIXMORA_TITLE " " PIXMORA_VERSION);
    exifData["Exif.Image.Software"].setValue(&software);
    ReplaceIfPresent(exifData, "Exif.Image.ImageWidth", targetWidth);
    ReplaceIfPresent(exifData, "Exif.Image.ImageLength", targetHeight);
    ReplaceIfPresent(exifData, "Exif.Photo.PixelXDimension", targetWidth);
    ReplaceIfPresent(exifData, "Exif.Photo.PixelYDimension", targetHeight);
    NormaliseOrientation(exifData);
}

void MarkUpright(Exiv2::ExifData& exifData)
{
    const auto entry = exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (entry != exifData.end())
    {
        // A new value rather than the old one's type: a LONG or a text
        // there would keep its kind.
        Exiv2::UShortValue upright;
        upright.value_.push_back(1);
        entry->setValue(&upright);
    }
    Exiv2::ExifThumb(exifData).erase();
}
