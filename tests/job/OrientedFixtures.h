#pragma once

// Small pictures tagged with each Orientation value, with a corner of each
// colour, made in code; and what a test needs to tell where the corners of
// an output went.

#include <gtest/gtest.h>
#include <wx/string.h>

#include <string>

/// How a fixture carries its tag.
enum class OrientedKind
{
    JpegExif,    ///< a camera's Exif data, with a thumbnail
    TiffOwnTag,  ///< the TIFF's Orientation tag, written by libtiff
    TiffExifTag, ///< written through the metadata library, with an Exif directory
};

const char* NameOf(OrientedKind kind);

/// The stored size of every fixture: neither side a multiple of the other.
constexpr int kOrientedWidth = 48;
constexpr int kOrientedHeight = 32;

/// Writes a kOrientedWidth x kOrientedHeight picture to path, tagged tag
/// (1 to 8): a red block at the stored top left, blue at the top right,
/// green at the bottom left, grey elsewhere. False when it cannot.
bool WriteOrientedFixture(const wxString& path, OrientedKind kind, int tag);

/// The output's pixels as they are stored, whatever its tag says (a TIFF
/// read line by line, a JPEG through the project's decoder, which turns
/// nothing).
bool ReadStoredPixels(const wxString& path, int& width, int& height, std::string& rgb);

/// The Exif Orientation the metadata library reads in path: 1 when there
/// is none, 0 when the file cannot be read.
int ExifOrientationOf(const wxString& path);
/// A TIFF's own Orientation tag (1 when absent), 0 when it cannot be read.
int TiffOrientationOf(const wxString& path);
/// True when path's Exif data carries a thumbnail.
bool HasExifThumbnail(const wxString& path);

/// Success when each corner of the output at path shows the fixture's
/// corner that a viewer shows there for a fixture tagged shownTag (1: the
/// output holds the fixture as stored).
testing::AssertionResult CornersAsShown(const wxString& path, int shownTag);
