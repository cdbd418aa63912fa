#include "startup/ImageHandlers.h"

#include "codecs/heif/qlAVIFHandler.h"
#include "codecs/heif/qlHEIFHandler.h"
#include "codecs/jpeg/qlJPEGHandler.h"
#include "codecs/jxl/qlJXLHandler.h"
#include "codecs/png/qlPNGHandler.h"
#include "codecs/tiff/qlTIFFHandler.h"
#include "codecs/webp/qlWebPHandler.h"

#include <wx/image.h>

void RegisterImageHandlers()
{
    // Our codecs are the only handlers of their formats: they carry the ICC
    // profile and the metadata blocks, which the toolkit's own would drop.
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new qlPNGHandler);
    wxImage::AddHandler(new qlJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxImage::AddHandler(new qlTIFFHandler);
    wxImage::AddHandler(new qlWebPHandler);
    wxImage::AddHandler(new qlJXLHandler);
    wxImage::AddHandler(new qlHEIFHandler);
    wxImage::AddHandler(new qlAVIFHandler);
}
