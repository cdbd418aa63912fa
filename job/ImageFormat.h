#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <optional>

/// The file formats Pixmora reads, each by its own handler.
enum class ImageFormat
{
    Jpeg,
    Tiff,
    Png,
    WebP,
    Heif,
    Avif,
    JpegXl,
};

/// The format a file's name says it holds (its extension, in any case);
/// none for a name no handler reads.
std::optional<ImageFormat> ImageFormatOfPath(const wxString& path);
/// The same for an extension alone ("jpeg", "TIF").
std::optional<ImageFormat> ImageFormatOfExtension(const wxString& extension);

/// Every extension a handler reads, lower-case, without the dot: what a
/// folder offers to the window and to the command line.
const wxArrayString& ReadableExtensions();
/// The same as one text: ".jpg .jpeg .jpe .tif ...".
wxString ReadableExtensionList();

/// False for HEIF: its pictures are read, never written.
bool CanWrite(ImageFormat format);
/// True for the formats that lose detail at any quality below 100.
bool IsLossy(ImageFormat format);
/// True for the formats whose files keep an alpha channel.
bool HoldsAlpha(ImageFormat format);
/// True for the formats whose files hold one grey channel where the
/// picture is grey; the others get three equal ones.
bool HoldsGrey(ImageFormat format);
/// True for the formats whose handlers write the Exif and XMP blocks they
/// are given while encoding (qlImage's SetExif, SetXmp); the metadata
/// library writes those of JPEG and TIFF files into the encoded bytes.
bool EncoderWritesMetadata(ImageFormat format);

/// The extension the format's handler is registered under ("jpg", "tif",
/// "png", "webp", "heic", "avif", "jxl"), which also names new outputs.
wxString SaveExtensionOf(ImageFormat format);
/// The format's name as users know it ("JPEG", "HEIF", "JPEG XL"...).
wxString DisplayNameOf(ImageFormat format);
