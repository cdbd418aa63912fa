#pragma once

// Image files made by the tests themselves: pixels through the project's
// own encoders, metadata added with the metadata library.

#include "codecs/qlImage.h"

#include <exiv2/exiv2.hpp>
#include <wx/string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

/// An ICC profile of size bytes: from 600 bytes on, when size is a
/// multiple of 4, an RGB display profile the colour library can transform
/// from, padded with a private tag; otherwise bytes shaped like one (its
/// size in the first four bytes, the signature at 36), as the metadata
/// library insists on, from 132 bytes on an RGB one with no tags, which no
/// output keeps. The padding is a pattern so that any reordering shows.
std::string FakeProfile(size_t size);

/// Exif data as a camera writes it, with PixelX/YDimension of the given size.
Exiv2::ExifData CameraExif(int width, int height);

struct FixtureOptions
{
    std::string profile;                   ///< empty: none
    const Exiv2::ExifData* exif = nullptr; ///< nullptr: none
    const Exiv2::XmpData* xmp = nullptr;   ///< nullptr: none
    const Exiv2::IptcData* iptc = nullptr; ///< nullptr: none
    std::string comment;                   ///< empty: none (JPEG only)
};

/// XMP as a photographer's or an agency's software writes it: creator,
/// rights, caption, keywords, a structure, and every property the job
/// brings up to date, for a width x height picture.
Exiv2::XmpData AgencyXmp(int width, int height);

/// IPTC datasets of the same kind, repeated keywords included.
Exiv2::IptcData AgencyIptc();

/// jpeg with a marker segment holding payload inserted right after its
/// start of image.
std::string WithJpegSegment(const std::string& jpeg, unsigned char marker,
                            const std::string& payload);

/// Writes a width x height picture to path (format by extension, through the
/// registered handlers) and then the requested metadata. False when the
/// handler could not write it.
bool WriteFixture(const wxString& path, int width, int height,
                  const FixtureOptions& options = FixtureOptions());

/// Writes a width x height RGB BigTIFF straight through libtiff, with profile
/// in tag 34675 when not empty: a file the toolkit's codecs read and the
/// metadata library does not know.
bool WriteBigTiffFixture(const wxString& path, int width, int height,
                         const std::string& profile = std::string());

/// Writes a side x side RGB TIFF in LZW-compressed strips of 16 rows (with
/// the horizontal predictor), each a horizontal gradient: quick to write
/// (one strip is encoded, then copied to every place), and slow to decode,
/// every strip on its own. side is a multiple of 16.
bool WriteLargeLzwTiffFixture(const wxString& path, int side);

/// The file's metadata as the library reads it, or nullptr.
std::unique_ptr<Exiv2::Image> ReadMetadata(const wxString& path);

/// Key to "type count value" of every Exif tag except the ones named.
std::map<std::string, std::string> ExifTags(const Exiv2::ExifData& exifData,
                                            std::initializer_list<const char*> except);

/// Key to "type value" of every XMP property except the ones named.
std::map<std::string, std::string> XmpProperties(const Exiv2::XmpData& xmpData,
                                                 std::initializer_list<const char*> except = {});

/// "key=value" of every IPTC dataset, in order.
std::vector<std::string> IptcDatasets(const Exiv2::IptcData& iptcData);

/// Loads path the way the job does, through the registry's detection.
bool LoadImage(const wxString& path, qlImage& image);

std::string Profile(const qlImage& image);
