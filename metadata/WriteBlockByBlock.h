#pragma once

#include "metadata/LeftOutBlock.h"
#include "metadata/OutputMetadata.h"

#include <string>
#include <vector>

/// WriteMetadataToBytes with every block of metadata, or, when that fails,
/// with as many as can be written: the Exif data, the XMP packet, the IPTC
/// data and the comment are added in that order, each kept when the write
/// still succeeds and otherwise named in leftOut with the library's words.
/// Throws the first failure when no block can be written.
std::string WriteBlockByBlock(const std::string& encoded, const OutputMetadata& metadata,
                              const std::vector<unsigned char>& profile,
                              std::vector<LeftOutBlock>& leftOut);
