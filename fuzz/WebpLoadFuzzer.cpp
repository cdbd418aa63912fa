// Feeds arbitrary bytes to the WebP handler's loader, into a qlImage so that
// the chunk, orientation and animation paths run too. A load may fail, but
// it must return, with pixel data exactly when it says it succeeded.

#include "codecs/qlImage.h"
#include "codecs/qlWebPHandler.h"
#include "fuzz/FuzzToolkit.h"

#include <wx/mstream.h>

#include <webp/decode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

/// Width x height of the canvas the header declares (the picture's own size
/// when there is no extended header), or 0 when the library reads none.
std::uint64_t DeclaredPixels(const std::uint8_t* data, std::size_t size)
{
    WebPBitstreamFeatures features;
    if (size == 0 || WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
        return 0;
    return std::uint64_t(features.width) * std::uint64_t(features.height);
}

/// Reads the last pixel (and alpha) of a loaded image, so that a buffer
/// smaller than the image's size shows under the address sanitizer.
std::string CheckWebPLoad(const std::uint8_t* data, std::size_t size, bool verbose)
{
    qlWebPHandler handler;
    qlImage image;
    bool loaded;
    {
        wxMemoryInputStream stream(data, size);
        loaded = handler.LoadFile(&image, stream, verbose, -1);
    }
    if (loaded != image.IsOk())
        return loaded ? "the load succeeded without an image" : "the load failed with an image";
    if (!loaded)
        return std::string();
    if (image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return "the load succeeded with an empty image";
    if (!image.IsMetadataRead())
        return "the load succeeded without saying it read the metadata";
    const std::size_t pixels = std::size_t(image.GetWidth()) * std::size_t(image.GetHeight());
    volatile unsigned char last = image.GetData()[pixels * 3 - 1];
    (void)last;
    if (image.HasAlpha())
    {
        volatile unsigned char lastAlpha = image.GetAlpha()[pixels - 1];
        (void)lastAlpha;
    }
    return std::string();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartToolkitForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzOneInput(CheckWebPLoad, data, size, DeclaredPixels(data, size));
}
