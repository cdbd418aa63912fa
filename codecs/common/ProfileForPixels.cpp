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

// Input, display, output and colour space profiles describe pixels; a
// named colour list, a device link or an abstract profile does not.
bool DescribesPixels(std::uint32_t profileClass)
{
    return profileClass == 0x73636E72 /* scnr */ || profileClass == 0x6D6E7472 /* mntr */ ||
           profileClass == 0x70727472 /* prtr */ || profileClass == 0x73706163 /* spac */;
}

enum class Usable
{
    Yes,
    Unreadable,
    NoTransform,
};

/// Whether the library can turn the pixels a profile describes into sRGB
/// with it: what any reader that manages colour will ask of it. Opening it
/// alone is not enough: a profile lacking the tags of its class opens.
Usable LibraryTransforms(const unsigned char* profile, std::size_t length, bool greyscale)
{
    RouteLittleCmsMessages();
    LittleCmsProfile opened(cmsOpenProfileFromMem(profile, static_cast<cmsUInt32Number>(length)));
    if (!opened)
        return Usable::Unreadable;
    LittleCmsProfile srgb(cmsCreate_sRGBProfile());
    if (!srgb)
        return Usable::NoTransform;
    for (const cmsUInt32Number intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC})
    {
        // Built only to be judged: no tables are computed.
        LittleCmsTransform transform(
            cmsCreateTransform(opened.get(), greyscale ? TYPE_GRAY_8 : TYPE_RGB_8, srgb.get(),
                               TYPE_RGB_8, intent, cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE));
        if (transform)
            return Usable::Yes;
    }
    return Usable::NoTransform;
}

} // namespace

ProfileVerdict JudgeProfileForPixels(const unsigned char* profile, std::size_t length,
                                     bool greyscale)
{
    ProfileVerdict verdict;
    if (profile == nullptr || length == 0)
        return verdict;
    if (length > kMaxProfileBytes)
    {
        verdict.reason =
            wxString::Format(_("the profile holds %llu bytes, more than the %llu kept"),
                             static_cast<unsigned long long>(length),
                             static_cast<unsigned long long>(kMaxProfileBytes));
        return verdict;
    }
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
    if (!DescribesPixels(BigEndian32(profile + 12)))
    {
        verdict.reason = wxString::Format(_("a profile of class %s describes no pixels"),
                                          SpaceName(profile + 12));
        return verdict;
    }
    switch (LibraryTransforms(profile, length, greyscale))
    {
    case Usable::Yes:
        break;
    case Usable::Unreadable:
        verdict.reason = _("the profile is cut short or damaged");
        return verdict;
    case Usable::NoTransform:
        verdict.reason = _("no colour transform to sRGB can be made from it");
        return verdict;
    }
    verdict.keep = true;
    return verdict;
}
