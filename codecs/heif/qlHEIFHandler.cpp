#include "codecs/heif/qlHEIFHandler.h"

#include "codecs/ImageFormat.h"
#include "codecs/heif/HeifReader.h"

#include <wx/intl.h>
#include <wx/log.h>

wxIMPLEMENT_DYNAMIC_CLASS(qlHEIFHandler, wxImageHandler);

namespace
{

constexpr char kFormatName[] = "HEIF";

} // namespace

qlHEIFHandler::qlHEIFHandler()
{
    IdentifyHandler(*this, ImageFormat::Heif);
}

bool qlHEIFHandler::LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int)
{
    return HeifReader(kFormatName).Load(image, stream, verbose);
}

bool qlHEIFHandler::SaveFile(wxImage*, wxOutputStream&, bool verbose)
{
    if (verbose)
        wxLogError(_("%s: images cannot be saved in this format; choose another output format."),
                   kFormatName);
    return false;
}

bool qlHEIFHandler::DoCanRead(wxInputStream& stream)
{
    return HeifReader::FamilyOf(stream) == HeifReader::Family::Heif;
}
