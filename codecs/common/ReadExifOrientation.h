#pragma once

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <string>

/// The Orientation tag (0x0112, one SHORT or LONG) of the first image
/// directory in the first Exif APP1 marker that libjpeg kept, or 1 when
/// there is none, it cannot be read or it is outside 1 to 8. Every offset
/// is checked against the marker's length.
unsigned ReadExifOrientation(j_decompress_ptr cinfo) noexcept;

/// The same, for one APP1 payload (from "Exif\0\0" on), its value as
/// stored, in range or not; 0 when the payload is no Exif data or holds no
/// readable Orientation tag.
unsigned ExifOrientationInPayload(const unsigned char* payload, std::size_t length) noexcept;

/// The Orientation tag of an Exif block from its byte-order mark on (as
/// PNG, WebP, HEIF and JPEG XL files hold it), or 1 when there is none or
/// it is out of range.
unsigned ExifOrientationInTiff(const std::string& tiff);
