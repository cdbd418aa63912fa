// Feeds arbitrary bytes to the WebP handler's loader, into a qlImage so that
// the chunk, orientation and animation paths run too. A load may fail, but
// it must return, with pixel data exactly when it says it succeeded.

#include "fuzz/FuzzInputChecks.h"
#include "fuzz/FuzzToolkit.h"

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
