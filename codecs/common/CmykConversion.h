#pragma once

#include "codecs/common/LittleCmsHandles.h"

#include <cstdint>
#include <vector>

/// CMYK samples converted to sRGB through the source's own CMYK profile by
/// LittleCMS (perceptual intent, black point compensation). A decoder that
/// converts through it gives its pixels OutputProfile(), in the same place,
/// so that the pixels never go without the profile that describes them.
class CmykConversion
{
public:
    CmykConversion() = default;
    CmykConversion(const CmykConversion&) = delete;
    CmykConversion& operator=(const CmykConversion&) = delete;

    /// Prepares the conversion of pixels of samplesPerPixel bytes (C, M, Y,
    /// K and then any extra samples) through profile; inverted samples
    /// (255 for no ink) are what Adobe writes into JPEG files. False, with
    /// nothing prepared, when the profile is not a CMYK profile the library
    /// can use or the sRGB profile could not be made.
    bool Open(const unsigned char* profile, std::uint32_t length, bool inverted,
              unsigned samplesPerPixel = 4) noexcept;
    bool IsOpen() const { return m_transform != nullptr; }
    void Close() noexcept { m_transform.reset(); }

    /// Writes pixels RGB pixels (3 bytes each) to rgb. Only once Open said
    /// true.
    void Convert(const unsigned char* cmyk, unsigned char* rgb,
                 std::uint32_t pixels) const noexcept;
    /// The profile of the converted pixels: sRGB.
    const std::vector<unsigned char>& OutputProfile() const { return *m_outputProfile; }

private:
    LittleCmsTransform m_transform;
    const std::vector<unsigned char>* m_outputProfile = nullptr;
};
