#pragma once

#include "codecs/qlImageHandler.h"

/// WebP codec over libwebp. Loading gives the first frame of an animation
/// (on its canvas) and, in a qlImage, the ICCP, EXIF and XMP chunks and
/// the Exif orientation, which the decoder leaves to the caller; saving
/// writes a lossy picture with its alpha and those chunks back.
class qlWebPHandler : public qlImageHandler
{
public:
    qlWebPHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;
    /// Hands each row over as libwebp's incremental decoder finishes it; a
    /// first frame on a larger canvas goes whole.
    bool LoadRows(wxInputStream& stream, DecodedRows& rows, bool verbose = true) override;

protected:
    bool DoCanRead(wxInputStream& stream) override;

private:
    wxDECLARE_DYNAMIC_CLASS(qlWebPHandler);
};
