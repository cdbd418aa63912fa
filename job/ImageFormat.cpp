#include "job/ImageFormat.h"

#include <utility>

namespace
{

struct ExtensionOfFormat
{
    const char* extension;
    ImageFormat format;
};

// The first extension of each format is the one its handler goes by.
constexpr ExtensionOfFormat kExtensions[] = {
    {"jpg", ImageFormat::Jpeg},  {"jpeg", ImageFormat::Jpeg}, {"jpe", ImageFormat::Jpeg},
    {"tif", ImageFormat::Tiff},  {"tiff", ImageFormat::Tiff}, {"png", ImageFormat::Png},
    {"webp", ImageFormat::WebP}, {"heic", ImageFormat::Heif}, {"heif", ImageFormat::Heif},
    {"hif", ImageFormat::Heif},  {"avif", ImageFormat::Avif}, {"jxl", ImageFormat::JpegXl},
};

} // namespace

std::optional<ImageFormat> ImageFormatOfPath(const wxString& path)
{
    if (!path.AfterLast(wxT('/')).Contains(wxT(".")))
        return std::nullopt;
    return ImageFormatOfExtension(path.AfterLast(wxT('.')));
}

std::optional<ImageFormat> ImageFormatOfExtension(const wxString& name)
{
    const wxString extension = name.Lower();
    for (const ExtensionOfFormat& known : kExtensions)
        if (extension == known.extension)
            return known.format;
    return std::nullopt;
}

const wxArrayString& ReadableExtensions()
{
    static const wxArrayString extensions = []
    {
        wxArrayString all;
        for (const ExtensionOfFormat& known : kExtensions)
            all.Add(known.extension);
        return all;
    }();
    return extensions;
}

wxString ReadableExtensionList()
{
    wxString list;
    for (const wxString& extension : ReadableExtensions())
        list += (list.empty() ? wxT(".") : wxT(" .")) + extension;
    return list;
}

bool CanWrite(ImageFormat format)
{
    return format != ImageFormat::Heif;
}

bool IsLossy(ImageFormat format)
{
    return format == ImageFormat::Jpeg || format == ImageFormat::WebP ||
           format == ImageFormat::Avif || format == ImageFormat::JpegXl;
}

bool HoldsAlpha(ImageFormat format)
{
    return format != ImageFormat::Jpeg && format != ImageFormat::Heif;
}

bool HoldsGrey(ImageFormat format)
{
    return format == ImageFormat::Jpeg || format == ImageFormat::Tiff ||
           format == ImageFormat::Png || format == ImageFormat::JpegXl;
}

bool EncoderWritesMetadata(ImageFormat format)
{
    return format == ImageFormat::Png || format == ImageFormat::WebP ||
           format == ImageFormat::Avif || format == ImageFormat::JpegXl;
}

wxString SaveExtensionOf(ImageFormat format)
{
    for (const ExtensionOfFormat& known : kExtensions)
        if (known.format == format)
            return known.extension;
    return wxEmptyString;
}

wxString DisplayNameOf(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::Jpeg:
        return wxT("JPEG");
    case ImageFormat::Tiff:
        return wxT("TIFF");
    case ImageFormat::Png:
        return wxT("PNG");
    case ImageFormat::WebP:
        return wxT("WebP");
    case ImageFormat::Heif:
        return wxT("HEIF");
    case ImageFormat::Avif:
        return wxT("AVIF");
    case ImageFormat::JpegXl:
        return wxT("JPEG XL");
    }
    return wxEmptyString;
}
