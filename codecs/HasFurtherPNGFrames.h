#pragma once

#include <cstddef>

/// True when the PNG file holds more pictures than the image its IDAT chunks
/// carry: an animation (acTL) of several frames, or one whose frames do not
/// include that image. Reads only the chunk headers before the first IDAT;
/// a file whose structure breaks off there counts as a still picture.
bool HasFurtherPNGFrames(const unsigned char* data, std::size_t size) noexcept;
