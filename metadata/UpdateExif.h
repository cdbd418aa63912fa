#pragma once

#include <exiv2/exif.hpp>

/// Brings Exif data copied from a source up to date for its resized output:
/// "Exif.Image.Software" becomes the application's name and version (added
/// when absent), each of the four size tags the data already has becomes
/// one value of its own type (SHORT or LONG) holding the new width or
/// height, and "Exif.Image.Orientation" becomes one SHORT of 1 to 8 (a
/// value outside counts as 1, as the decoders read it). Empty data stays
/// empty.
void UpdateExif(Exiv2::ExifData& exifData, int targetWidth, int targetHeight);

/// For an output turned upright: "Exif.Image.Orientation", where present,
/// becomes one SHORT 1, and the thumbnail, stored as turned as the source
/// was, goes with its tags.
void MarkUpright(Exiv2::ExifData& exifData);
