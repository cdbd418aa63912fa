#pragma once

#include <exiv2/xmp_exiv2.hpp>

/// Brings XMP data copied from a source up to date for its resized output,
/// as UpdateExif does for the Exif twins: each of tiff:ImageWidth,
/// tiff:ImageLength, exif:PixelXDimension and exif:PixelYDimension the data
/// already has becomes the new width or height, and tiff:Orientation, where
/// present, becomes 1 when upright (the output was turned upright). Nothing
/// is added and nothing else changes. Returns true when a value changed.
bool UpdateXmp(Exiv2::XmpData& xmpData, int targetWidth, int targetHeight, bool upright);
