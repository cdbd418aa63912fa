#pragma once

#include <wx/image.h>

/// PNG codec over libpng. Reads every PNG as 8-bit RGB, with straight alpha
/// when the file has any (an alpha channel or tRNS), and carries a qlImage's
/// ICC profile (iCCP), Exif block (eXIf) and XMP packet (iTXt) both ways.
class qlPNGHandler : public wxImageHandler
{
public:
    qlPNGHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

protected:
    bool DoCanRead(wxInputStream& stream) override;

private:
    bool Load(wxImage* image, wxInputStream& stream, bool verbose);
    bool Save(wxImage* image, wxOutputStream& stream, bool verbose);

    wxDECLARE_DYNAMIC_CLASS(qlPNGHandler);
};
