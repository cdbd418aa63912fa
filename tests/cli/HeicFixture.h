#pragma once

#include <string>

/// A HEIC picture with an Exif block (camera, date, GPS) and XMP, made with
/// libheif's own HEVC encoder, for the tests of a format Pixmora reads but
/// never writes; empty when libheif has no HEVC encoder.
std::string LocatedHeic();
