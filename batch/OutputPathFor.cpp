#include "batch/OutputPathFor.h"

#include <wx/filename.h>

wxString OutputPathFor(const wxString& source, const wxString& outputFolder, bool saveToJpeg)
{
    wxFileName output(source);
    output.SetPath(outputFolder);
    if (saveToJpeg)
        output.SetExt(wxT("jpg"));
    return output.GetFullPath();
}
