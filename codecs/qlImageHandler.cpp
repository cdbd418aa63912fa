#include "codecs/qlImageHandler.h"

#include "codecs/common/DecodedRows.h"
#include "codecs/common/RowProgress.h"
#include "codecs/qlImage.h"

bool qlImageHandler::LoadRows(wxInputStream& stream, DecodedRows& rows, bool verbose)
{
    qlImage image;
    if (!LoadFile(&image, stream, verbose, -1) || !image.IsOk() || image.GetWidth() <= 0 ||
        image.GetHeight() <= 0)
        return false;
    HandOverWhole(image, rows);
    return true;
}

void qlImageHandler::HandOverWhole(qlImage& image, DecodedRows& rows)
{
    DecodedMetadata metadata;
    metadata.read = image.IsMetadataRead();
    metadata.exif = image.GetExif();
    metadata.xmp = image.GetXmp();
    metadata.firstFrameOnly = image.IsFirstFrameOnly();
    rows.SetMetadata(std::move(metadata));
    rows.SetOrientation(image.GetOrientation());
    rows.HandOver(image);
}

bool qlImageHandler::SaveRows(wxImage* image, wxOutputStream& stream, RowProgress& rowsReady,
                              bool verbose)
{
    if (!rowsReady.WaitForRows(image->GetHeight()))
        return false;
    return SaveFile(image, stream, verbose);
}

bool qlImageHandler::RefusesSize(long long, long long, bool) const
{
    return false;
}

qlImageHandler* AsRowHandler(wxImageHandler* handler)
{
    return dynamic_cast<qlImageHandler*>(handler);
}
