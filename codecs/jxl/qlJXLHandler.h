#pragma once

#include "codecs/qlImageHandler.h"

/// JPEG XL codec over libjxl. Loading gives the first frame, turned upright
/// by the library after the codestream's orientation, in the colour space of
/// the profile it hands out (none for sRGB), with the Exif and XMP boxes.
/// Saving writes RGB, RGBA or one grey channel with the image's profile and
/// its Exif and XMP blocks as boxes.
class qlJXLHandler : public qlImageHandler
{
public:
    qlJXLHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;
    /// Hands each row over once the library's threads have written all of
    /// it, the file given to the library a piece at a time so that a stop
    /// is heard between two; a file whose Exif box follows the codestream
    /// goes whole.
    bool LoadRows(wxInputStream& stream, DecodedRows& rows, bool verbose = true) override;

protected:
    bool DoCanRead(wxInputStream& stream) override;

private:
    wxDECLARE_DYNAMIC_CLASS(qlJXLHandler);
};
