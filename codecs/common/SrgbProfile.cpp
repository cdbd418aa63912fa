#include "codecs/common/SrgbProfile.h"

#include "codecs/common/LittleCmsHandles.h"

#include <cstddef>

namespace
{

std::vector<unsigned char> MakeSrgbProfile()
{
    RouteLittleCmsMessages();
    LittleCmsProfile profile(cmsCreate_sRGBProfile());
    cmsUInt32Number length = 0;
    if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &length) || length < 128)
        return {};
    std::vector<unsigned char> bytes(length);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &length) || length != bytes.size())
        return {};
    // The library stamps the current time at bytes 24 to 35 (six 16-bit
    // big-endian numbers); 2000-01-01 00:00:00 stands in for it. No
    // profile ID is computed, so nothing else depends on the date.
    const unsigned char fixedDate[12] = {0x07, 0xD0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < sizeof fixedDate; ++i)
        bytes[24 + i] = fixedDate[i];
    return bytes;
}

} // namespace

const std::vector<unsigned char>& SrgbProfile()
{
    static const std::vector<unsigned char> bytes = MakeSrgbProfile();
    return bytes;
}
