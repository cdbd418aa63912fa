#pragma once

#include <wx/gdicmn.h>

/// The toolkit's image types for the formats it has no name for; PNG, JPEG
/// and TIFF keep the toolkit's own.
namespace ImageFormatTypes
{
constexpr wxBitmapType WebP = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 1);
constexpr wxBitmapType Heif = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 2);
constexpr wxBitmapType Avif = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 3);
constexpr wxBitmapType JpegXl = static_cast<wxBitmapType>(wxBITMAP_TYPE_MAX + 4);
} // namespace ImageFormatTypes
