#pragma once

#include "metadata/LeftOutBlock.h"

#include <exiv2/image.hpp>

#include <wx/string.h>

#include <memory>
#include <vector>

/// Opens sourcePath with the metadata library and reads its metadata; the
/// job carries only the Exif data of the handle on. Throws the library's
/// Exiv2::AnyError when the file cannot be opened, is of a type the library
/// does not know, or holds metadata it cannot parse.
///
/// A block past its cap (MetadataBounds) is hidden from the library before
/// it reads, in a copy of the file's bytes kept in copy for as long as the
/// handle lives, and named in leftOut: a JPEG's segment of each kind, and
/// any other file's XMP packet.
std::unique_ptr<Exiv2::Image> ReadSourceMetadata(const wxString& sourcePath,
                                                 std::vector<unsigned char>& copy,
                                                 std::vector<LeftOutBlock>& leftOut);
