#pragma once

#include "metadata/OutputMetadata.h"

#include <string>
#include <vector>

/// The write step, on an encoded image in memory instead of a file: returns
/// encoded with its metadata replaced by the blocks of metadata, and nothing
/// else of the library's kinds. Where the encoder wrote an ICC profile, the
/// output carries profile, the bytes the encoder was given: the library
/// would drop the profile from a handle whose metadata it has not read, and
/// its own reading of a JPEG profile trims one that is longer than its
/// header declares.
/// A TIFF output gets only the first image's directories: a thumbnail or a
/// further page would become a broken image directory there. TIFF has no
/// comment: the comment becomes its ImageDescription, unless the Exif data
/// already holds another description.
/// Throws the library's Exiv2::AnyError when the format cannot carry a
/// block that is not empty (a comment in a TIFF that has another
/// description, a block too large for a JPEG segment) or the bytes cannot
/// be parsed.
std::string WriteMetadataToBytes(const std::string& encoded, const OutputMetadata& metadata,
                                 const std::vector<unsigned char>& profile);
