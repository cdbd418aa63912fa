#include "metadata/SourceMetadata.h"

#include "metadata/ReadSourceMetadata.h"
#include "metadata/UpdateExif.h"
#include "metadata/WriteExifToBytes.h"

#include <exiv2/image.hpp>

SourceMetadata::SourceMetadata(const wxString& sourcePath) : m_image(ReadSourceMetadata(sourcePath))
{
}

SourceMetadata::~SourceMetadata() = default;

bool SourceMetadata::HasExif() const
{
    return !m_image->exifData().empty();
}

void SourceMetadata::MarkUpright()
{
    ::MarkUpright(m_image->exifData());
}

std::string SourceMetadata::WriteExifInto(const std::string& encoded, int targetWidth,
                                          int targetHeight,
                                          const std::vector<unsigned char>& profile)
{
    Exiv2::ExifData& exifData = m_image->exifData();
    UpdateExif(exifData, targetWidth, targetHeight);
    return WriteExifToBytes(encoded, exifData, profile);
}
