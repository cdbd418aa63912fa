#include "codecs/png/PNGMemorySource.h"

#include <cstring>

namespace
{

extern "C" void ReadPNGMemorySource(png_structp png, png_bytep out, std::size_t length) noexcept
{
    auto* source = static_cast<PNGMemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->position)
        png_error(png, "unexpected end of file");
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

} // namespace

void AttachPNGMemorySource(png_structp png, PNGMemorySource* source) noexcept
{
    png_set_read_fn(png, source, ReadPNGMemorySource);
}
