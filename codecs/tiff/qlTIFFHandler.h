#pragma once

#include "codecs/qlImageHandler.h"

/// TIFF codec over libtiff that keeps the ICC profile of RGB sources in a
/// qlImage and writes it back, with the Orientation tag an image's
/// OrientationOption gives. Constructing it routes libtiff's diagnostics
/// into the toolkit's log for the rest of the process.
class qlTIFFHandler : public qlImageHandler
{
public:
    qlTIFFHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

    /// Decodes the first picture as LoadFile does (the same pixels, profile,
    /// refusals and messages) and hands it to rows whole, having taken its
    /// declared bytes from the shared decode budget first. Between strips
    /// or tiles it looks whether the reader gave up, and stops there. Does
    /// not end rows. False when the reader gave up, with nothing logged but
    /// the library's own line for the read it cut short.
    bool LoadRows(wxInputStream& stream, DecodedRows& rows, bool verbose = true) override;

protected:
    int DoGetImageCount(wxInputStream& stream) override;
    bool DoCanRead(wxInputStream& stream) override;

private:
    bool Load(wxImage* image, DecodedRows* rows, wxInputStream& stream, bool verbose, int index);

    wxDECLARE_DYNAMIC_CLASS(qlTIFFHandler);
};
