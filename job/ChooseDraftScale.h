#pragma once

#include <cstdint>

/// The scale a draft decode of a sourceWidth x sourceHeight JPEG is made at
/// for a target of targetWidth x targetHeight (both on the same axes): the
/// denominator 8, 4 or 2 of the smallest of 1/8, 1/4 and 1/2 that still
/// leaves the engine a reduction by at least 2 on both axes, so that its
/// filter, not the decoder's, makes the last step; 1, the whole picture,
/// when none does (6000 x 4000 to 2000 x 1333, an enlargement). The sides
/// of a scaled decode are rounded up, as the JPEG library rounds them.
int ChooseDraftScale(int sourceWidth, int sourceHeight, std::int64_t targetWidth,
                     std::int64_t targetHeight);
