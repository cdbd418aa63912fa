#include "job/SaveHandler.h"

wxString OutputExtension(const wxString& path)
{
    return path.AfterLast(wxT('.')).Lower();
}

bool IsJpegExtension(const wxString& extension)
{
    return extension.IsSameAs(wxT("jpg"), false) || extension.IsSameAs(wxT("jpeg"), false);
}

wxString FormatExtensionFor(const wxString& outputPath)
{
    const wxString extension = OutputExtension(outputPath);
    if (IsJpegExtension(extension))
        return wxT("jpg");
    if (extension == wxT("tif") || extension == wxT("tiff"))
        return wxT("tif");
    return wxEmptyString;
}

wxImageHandler* FindSaveHandler(const wxString& extension)
{
    for (wxObject* object : wxImage::GetHandlers())
    {
        auto* handler = static_cast<wxImageHandler*>(object);
        if (handler->GetExtension() == extension)
            return handler;
    }
    return nullptr;
}
