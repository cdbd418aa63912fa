#pragma once

#include <wx/arrstr.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <optional>
#include <vector>

class wxImageHandler;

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

/// Everything Pixmora knows of one format, in one row of the format table:
/// every other place (registration, folder listing, output names, the
/// command line's words and help, the window's list, the kept hostile files)
/// reads it from here.
struct ImageFormatInfo
{
    ImageFormat format;
    /// The name users know ("JPEG", "HEIF", "JPEG XL").
    const char* displayName;
    /// The lower-case word that names the format on the command line, in the
    /// settings and as the folder of its kept hostile files ("jpeg", "tiff",
    /// "png", "webp", "heif", "avif", "jxl").
    const char* word;
    /// Every extension its handler reads, lower-case, without the dot; the
    /// first names new outputs and the handler goes by it. At most four.
    const char* extensions[4];
    const char* mimeType;
    /// The toolkit's image type of its handler.
    wxBitmapType type;
    /// False for HEIF: its pictures are read, never written.
    bool writes;
    /// Loses detail at any quality below 100.
    bool lossy;
    /// Its files keep an alpha channel.
    bool holdsAlpha;
    /// Its files hold one grey channel where the picture is grey; the others
    /// get three equal ones.
    bool holdsGrey;
    /// Its handler writes the Exif and XMP blocks it is given while encoding
    /// (qlImage's SetExif, SetXmp); the metadata library writes those of
    /// JPEG and TIFF files into the encoded bytes.
    bool encoderWritesMetadata;
    /// A new handler of the format, for the registry.
    wxImageHandler* (*makeHandler)();
};

/// The table, one row a format, in the order of the enum: the order folders
/// list their extensions in and the handlers are registered in.
const std::vector<ImageFormatInfo>& ImageFormats();
const ImageFormatInfo& InfoOf(ImageFormat format);

/// Gives handler the name, first extension, type and MIME type of format.
void IdentifyHandler(wxImageHandler& handler, ImageFormat format);
/// The registered handler of format; null before registration.
wxImageHandler* RegisteredHandlerOf(ImageFormat format);

/// The format a file's name says it holds (its extension, in any case);
/// none for a name no handler reads.
std::optional<ImageFormat> ImageFormatOfPath(const wxString& path);
/// The same for an extension alone ("jpeg", "TIF").
std::optional<ImageFormat> ImageFormatOfExtension(const wxString& extension);
/// The format a word names: its own word or any of its extensions, in any
/// case ("jpeg", "jpg", "TIF", "heic").
std::optional<ImageFormat> ImageFormatOfWord(const wxString& word);

/// Every extension a handler reads, lower-case, without the dot: what a
/// folder offers to the window and to the command line.
const wxArrayString& ReadableExtensions();
/// The same as one text: ".jpg .jpeg .jpe .tif ...".
wxString ReadableExtensionList();
/// The names of the formats read, as users know them: "JPEG, TIFF, PNG,
/// WebP, HEIF, AVIF and JPEG XL" (the last joined by the translated "and").
wxString ReadableFormatNames();

/// The names of the formats that test keeps, in the table's order, the last
/// two joined by lastJoin: "JPEG, WebP, AVIF and JPEG XL".
wxString FormatNamesWhere(bool (*test)(const ImageFormatInfo&), const wxString& lastJoin);

bool CanWrite(ImageFormat format);
bool IsLossy(ImageFormat format);
bool HoldsAlpha(ImageFormat format);
bool HoldsGrey(ImageFormat format);
bool EncoderWritesMetadata(ImageFormat format);

/// The extension that names new outputs of the format ("jpg", "tif").
wxString SaveExtensionOf(ImageFormat format);
/// The format's name as users know it ("JPEG", "HEIF", "JPEG XL"...).
wxString DisplayNameOf(ImageFormat format);
