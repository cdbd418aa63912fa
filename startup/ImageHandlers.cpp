#include "startup/ImageHandlers.h"

#include "codecs/ImageFormat.h"

#include <wx/image.h>

void RegisterImageHandlers()
{
    // Our codecs are the only handlers of their formats: they carry the ICC
    // profile and the metadata blocks, which the toolkit's own would drop.
    wxImage::AddHandler(new wxXPMHandler);
    for (const ImageFormatInfo& format : ImageFormats())
        wxImage::AddHandler(format.makeHandler());
    wxImage::AddHandler(new wxGIFHandler);
}
