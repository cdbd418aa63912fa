#include "codecs/png/PNGStreamDestination.h"

#include <wx/stream.h>

namespace
{

extern "C" void WritePNGStreamDestination(png_structp png, png_bytep data,
                                          std::size_t length) noexcept
{
    auto* stream = static_cast<wxOutputStream*>(png_get_io_ptr(png));
    bool written = false;
    try
    {
        written = stream->Write(data, length).LastWrite() == length && stream->IsOk();
    }
    catch (...)
    {
        // Reported below, outside the handler: the library's error jumps.
    }
    if (!written)
        png_error(png, "the output refused the data");
}

extern "C" void FlushPNGStreamDestination(png_structp) noexcept {}

} // namespace

void AttachPNGStreamDestination(png_structp png, wxOutputStream* stream) noexcept
{
    png_set_write_fn(png, stream, WritePNGStreamDestination, FlushPNGStreamDestination);
}
