#include "job/OutputFormat.h"

#include <wx/intl.h>

const char* NameOf(OutputFormat format)
{
    switch (format)
    {
    case OutputFormat::Source:
        return "source";
    case OutputFormat::Jpeg:
        return "jpeg";
    case OutputFormat::Png:
        return "png";
    case OutputFormat::WebP:
        return "webp";
    case OutputFormat::Avif:
        return "avif";
    case OutputFormat::JpegXl:
        return "jxl";
    case OutputFormat::Tiff:
        return "tiff";
    }
    return "";
}

bool Parse(const wxString& name, OutputFormat& format)
{
    for (int value = 0; value < OutputFormatCount; ++value)
    {
        const auto candidate = static_cast<OutputFormat>(value);
        if (name == NameOf(candidate))
        {
            format = candidate;
            return true;
        }
    }
    return false;
}

ImageFormat WrittenFormat(OutputFormat choice, const wxString& sourcePath)
{
    switch (choice)
    {
    case OutputFormat::Source:
        break;
    case OutputFormat::Jpeg:
        return ImageFormat::Jpeg;
    case OutputFormat::Png:
        return ImageFormat::Png;
    case OutputFormat::WebP:
        return ImageFormat::WebP;
    case OutputFormat::Avif:
        return ImageFormat::Avif;
    case OutputFormat::JpegXl:
        return ImageFormat::JpegXl;
    case OutputFormat::Tiff:
        return ImageFormat::Tiff;
    }
    const std::optional<ImageFormat> own = ImageFormatOfPath(sourcePath);
    return own && CanWrite(*own) ? *own : ImageFormat::Jpeg;
}

wxString WrittenFormatNote(OutputFormat choice, const wxString& sourcePath)
{
    const std::optional<ImageFormat> own = ImageFormatOfPath(sourcePath);
    if (choice != OutputFormat::Source || !own || CanWrite(*own))
        return wxEmptyString;
    return wxString::Format(_("saved as %s: %s files are read but not written"),
                            DisplayNameOf(WrittenFormat(choice, sourcePath)), DisplayNameOf(*own));
}
