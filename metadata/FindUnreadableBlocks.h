#pragma once

#include "metadata/LeftOutBlock.h"

#include <exiv2/image.hpp>

#include <cstddef>
#include <string>
#include <vector>

/// The XMP and IPTC blocks that image, as read, holds but could not parse:
/// the library warns and goes on without them, so the output would lose
/// them silently. xmpPacket is its packet as read; jpeg is the file's
/// bytes when it is a JPEG (its Photoshop segments hold the IPTC data),
/// else null.
std::vector<LeftOutBlock> FindUnreadableBlocks(Exiv2::Image& image, const std::string& xmpPacket,
                                               const unsigned char* jpeg, std::size_t size);
