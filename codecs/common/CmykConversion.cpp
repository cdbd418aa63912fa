#include "codecs/common/CmykConversion.h"

#include "codecs/common/SrgbProfile.h"

bool CmykConversion::Open(const unsigned char* profile, std::uint32_t length, bool inverted,
                          unsigned samplesPerPixel) noexcept
{
    m_transform.reset();
    if (profile == nullptr || length == 0 || samplesPerPixel < 4 || samplesPerPixel > 8)
        return false;
    try
    {
        RouteLittleCmsMessages();
        const std::vector<unsigned char>& srgb = SrgbProfile();
        if (srgb.empty())
            return false;
        LittleCmsProfile source(cmsOpenProfileFromMem(profile, length));
        if (!source || cmsGetColorSpace(source.get()) != cmsSigCmykData)
            return false;
        LittleCmsProfile target(cmsCreate_sRGBProfile());
        if (!target)
            return false;
        cmsUInt32Number format = TYPE_CMYK_8 | EXTRA_SH(samplesPerPixel - 4);
        if (inverted)
            format |= FLAVOR_SH(1);
        // The transform keeps what it needs of both profiles.
        m_transform.reset(cmsCreateTransform(source.get(), format, target.get(), TYPE_RGB_8,
                                             INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION));
        m_outputProfile = &srgb;
        return m_transform != nullptr;
    }
    catch (...)
    {
        m_transform.reset();
        return false;
    }
}

void CmykConversion::Convert(const unsigned char* cmyk, unsigned char* rgb,
                             std::uint32_t pixels) const noexcept
{
    cmsDoTransform(m_transform.get(), cmyk, rgb, pixels);
}
