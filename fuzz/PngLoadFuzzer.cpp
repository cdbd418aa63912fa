// Feeds arbitrary bytes to the PNG handler's loader, into a qlImage so that
// the profile and metadata paths run too. A load may fail, but it must
// return, with pixel data exactly when it says it succeeded; what it loads
// must save and load back the same.

#include "fuzz/FuzzInputChecks.h"
#include "fuzz/FuzzToolkit.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

/// Width x height as the header chunk declares them, or 0 when the file
/// does not start with one.
std::uint64_t DeclaredPixels(const std::uint8_t* data, std::size_t size)
{
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return 0;
    auto bigEndian = [&](std::size_t at)
    {
        return std::uint64_t(data[at]) << 24 | std::uint64_t(data[at + 1]) << 16 |
               std::uint64_t(data[at + 2]) << 8 | data[at + 3];
    };
    return bigEndian(16) * bigEndian(20);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartToolkitForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzOneInput(CheckPngLoad, data, size, DeclaredPixels(data, size));
}
