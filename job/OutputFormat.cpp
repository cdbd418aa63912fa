#include "job/OutputFormat.h"

#include <wx/intl.h>

namespace
{

struct ChoiceOfFormat
{
    OutputFormat choice;
    ImageFormat format;
};

// The choices stand for formats of the table; their names come from there.
constexpr ChoiceOfFormat kChoices[] = {
    {OutputFormat::Jpeg, ImageFormat::Jpeg}, {OutputFormat::Tiff, ImageFormat::Tiff},
    {OutputFormat::Png, ImageFormat::Png},   {OutputFormat::WebP, ImageFormat::WebP},
    {OutputFormat::Avif, ImageFormat::Avif}, {OutputFormat::JpegXl, ImageFormat::JpegXl},
};

} // namespace

std::optional<ImageFormat> ChosenImageFormat(OutputFormat choice)
{
    for (const ChoiceOfFormat& known : kChoices)
        if (known.choice == choice)
            return known.format;
    return std::nullopt;
}

OutputFormat OutputFormatOf(ImageFormat format)
{
    for (const ChoiceOfFormat& known : kChoices)
        if (known.format == format)
            return known.choice;
    return OutputFormat::Source;
}

const char* NameOf(OutputFormat format)
{
    const std::optional<ImageFormat> chosen = ChosenImageFormat(format);
    return chosen ? InfoOf(*chosen).word : "source";
}

bool Parse(const wxString& name, OutputFormat& format)
{
    if (name.Lower() == NameOf(OutputFormat::Source))
    {
        format = OutputFormat::Source;
        return true;
    }
    const std::optional<ImageFormat> named = ImageFormatOfWord(name);
    if (!named || !CanWrite(*named))
        return false;
    format = OutputFormatOf(*named);
    return true;
}

wxString OutputFormatWords()
{
    wxString words = NameOf(OutputFormat::Source);
    std::vector<const char*> written;
    for (const ImageFormatInfo& info : ImageFormats())
        if (info.writes)
            written.push_back(info.word);
    for (std::size_t i = 0; i < written.size(); ++i)
        words += (i + 1 < written.size() ? wxT(", ") : wxT(" or ")) + wxString(written[i]);
    return words;
}

const std::vector<OutputFormat>& OtherFormatChoices()
{
    static const std::vector<OutputFormat> choices = []
    {
        std::vector<OutputFormat> all{OutputFormat::Source};
        for (const ImageFormatInfo& info : ImageFormats())
            if (info.writes && info.format != ImageFormat::Jpeg)
                all.push_back(OutputFormatOf(info.format));
        return all;
    }();
    return choices;
}

ImageFormat WrittenFormat(OutputFormat choice, const wxString& sourcePath)
{
    if (const std::optional<ImageFormat> chosen = ChosenImageFormat(choice))
        return *chosen;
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
