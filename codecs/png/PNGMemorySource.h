#pragma once

#include <png.h>

#include <cstddef>

/// A whole PNG file in memory, which libpng reads from position on.
struct PNGMemorySource
{
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

/// Makes png read its bytes from source. Reading past the end is a fatal
/// error: a cut-off file stops the decode where its data ends.
void AttachPNGMemorySource(png_structp png, PNGMemorySource* source) noexcept;
