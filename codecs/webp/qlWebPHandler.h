#pragma once

#include <wx/image.h>

/// WebP codec over libwebp. Loading gives the first frame of an animation
/// (on its canvas) and, in a qlImage, the ICCP, EXIF and XMP chunks and
/// the Exif orientation, which the decoder leaves to the caller; saving
/// writes a lossy picture with its alpha and those chunks back.
class qlWebPHandler : public wxImageHandler
{
public:
    qlWebPHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

protected:
    bool DoCanRead(wxInputStream& stream) override;

private:
    wxDECLARE_DYNAMIC_CLASS(qlWebPHandler);
};
