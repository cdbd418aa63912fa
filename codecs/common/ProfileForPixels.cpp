#include "codecs/common/ProfileForPixels.h"

#include "codecs/common/LittleCmsHandles.h"

#include <wx/intl.h>

#include <cstdint>

namespace
{

constexpr std::size_t kHeaderBytes = 128;

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
           std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// The signature as a word ("Lab", "CMYK"), its trailing blanks dropped.
wxString SpaceName(const unsigned char* signature)
{
    wxString name;
    for (int i = 0; i < 4; ++i)
        name += (signature[i] >= 0x20 && signature[i] < 0x7F) ? wxUniChar(signature[i])
                                                              : wxUniChar('?');
    return name.Trim();
}

bool LibraryReads(const unsigned char* profile, std::size_t length)
{
    RouteLittleCmsMessages();
    LittleCmsProfile opened(cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(length)));
    return opened != nullptr;
}

} // namespace

ProfileVerdict JudgeProfileForPixels(const unsigned char* profile, std::size_t length,
                                     bool greyscale)
{
    ProfileVerdict verdict;
    if (profile == nullptr || length == 0)
        return verdict;
    // A longer one is padded, as some writers do: the padding goes along.
    if (length < kHeaderBytes || BigEndian32(profile) > length ||
        BigEndian32(profile) < kHeaderBytes || BigEndian32(profile + 36) != 0x61637370 /* acsp */)
    {
        verdict.reason = _("the profile is cut short or damaged");
        return verdict;
    }
    const std::uint32_t space = BigEndian32(profile + 16);
    const std::uint32_t wanted = greyscale ? 0x47524159 /* GRAY */ : 0x52474220 /* RGB */;
    if (space != wanted)
    {
        verdict.reason =
            wxString::Format(greyscale ? _("a %s profile does not describe grey pixels")
                                       : _("a %s profile does not describe RGB pixels"),
                             SpaceName(profile + 16));
        return verdict;
    }
    if (!LibraryReads(profile, length))
    {
        verdict.reason = _("the profile is cut short or damaged");
        return verdict;
    }
    verdict.keep = true;
    return verdict;
}
