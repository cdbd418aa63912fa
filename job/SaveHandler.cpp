#include "job/SaveHandler.h"

#include "job/ImageFormat.h"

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
    const std::optional<ImageFormat> format = ImageFormatOfPath(outputPath);
    return format && CanWrite(*format) ? SaveExtensionOf(*format) : wxString();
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
