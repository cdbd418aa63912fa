#include "metadata/UpdateXmp.h"

#include <string>

namespace
{

bool ReplaceIfPresent(Exiv2::XmpData& xmpData, const char* key, long value)
{
    const auto entry = xmpData.findKey(Exiv2::XmpKey(key));
    const std::string text = std::to_string(value);
    if (entry == xmpData.end() || entry->toString() == text)
        return false;
    // Text, as XMP stores every number; the old value's type could be an
    // array or a structure written by mistake.
    Exiv2::XmpTextValue number(text);
    entry->setValue(&number);
    return true;
}

} // namespace

bool UpdateXmp(Exiv2::XmpData& xmpData, int targetWidth, int targetHeight, bool upright)
{
    bool changed = ReplaceIfPresent(xmpData, "Xmp.tiff.ImageWidth", targetWidth);
    changed = ReplaceIfPresent(xmpData, "Xmp.tiff.ImageLength", targetHeight) || changed;
    changed = ReplaceIfPresent(xmpData, "Xmp.exif.PixelXDimension", targetWidth) || changed;
    changed = ReplaceIfPresent(xmpData, "Xmp.exif.PixelYDimension", targetHeight) || changed;
    if (upright)
        changed = ReplaceIfPresent(xmpData, "Xmp.tiff.Orientation", 1) || changed;
    return changed;
}
