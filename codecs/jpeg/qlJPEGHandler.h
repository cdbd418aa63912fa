#pragma once

#include "codecs/qlImageHandler.h"

/// JPEG codec over libjpeg that carries the ICC profile of a qlImage through
/// APP2 markers and converts CMYK and YCCK sources to RGB itself.
class qlJPEGHandler : public qlImageHandler
{
public:
    qlJPEGHandler();

    bool LoadFile(wxImage* image, wxInputStream& stream, bool verbose = true,
                  int index = -1) override;
    bool SaveFile(wxImage* image, wxOutputStream& stream, bool verbose = true) override;

    /// Decodes as LoadFile does (the same pixels, profile, refusals and
    /// messages), but hands each row to rows as soon as it is final, so
    /// that only the rows the reader holds exist at once. Once the header
    /// is read, the reader may choose to have the picture at 1/2, 1/4 or
    /// 1/8 of its size instead (DecodedRows::AskScale). Does not end rows.
    /// False, with nothing logged, when the reader gave up.
    bool LoadRows(wxInputStream& stream, DecodedRows& rows, bool verbose = true) override;
    /// Encodes as SaveFile does, but writes each row only once rowsReady
    /// says it is final, so that the top of an image is encoded while its
    /// bottom is still being computed. False, with nothing logged, when
    /// rowsReady ends before the last row.
    bool SaveRows(wxImage* image, wxOutputStream& stream, RowProgress& rowsReady,
                  bool verbose = true) override;
    bool SavesRowsAsTheyCome() const override { return true; }
    /// True when a picture of width x height pixels cannot be saved as JPEG
    /// (either side over the library's limit); it then logs the line that
    /// SaveFile would log for it, so that the refusal can come before the
    /// picture is made.
    bool RefusesSize(long long width, long long height, bool verbose = true) const override;

protected:
    bool DoCanRead(wxInputStream& stream) override;

private:
    bool Load(wxImage* image, DecodedRows* rows, wxInputStream& stream, bool verbose);
    bool Save(wxImage* image, RowProgress* rowsReady, wxOutputStream& stream, bool verbose);

    wxDECLARE_DYNAMIC_CLASS(qlJPEGHandler);
};
