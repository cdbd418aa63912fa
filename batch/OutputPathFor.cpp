#include "batch/OutputPathFor.h"

#include <wx/filename.h>

wxString OutputPathFor(const wxString& source, const wxString& outputFolder, OutputFormat format)
{
    wxFileName output(source);
    output.SetPath(outputFolder);
    const std::optional<ImageFormat> own = ImageFormatOfPath(source);
    if (format != OutputFormat::Source || !own || !CanWrite(*own))
        output.SetExt(SaveExtensionOf(WrittenFormat(format, source)));
    return output.GetFullPath();
}

BatchFile BatchFileFor(const wxString& source, const wxString& outputFolder, OutputFormat format)
{
    return {source, OutputPathFor(source, outputFolder, format), WrittenFormat(format, source)};
}
