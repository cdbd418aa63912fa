#include "codecs/common/RgbaRows.h"

void SplitRgba(const unsigned char* rgba, std::size_t pixels, unsigned char* rgb,
               unsigned char* alpha) noexcept
{
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3)
    {
        rgb[0] = rgba[0];
        rgb[1] = rgba[1];
        rgb[2] = rgba[2];
        alpha[i] = rgba[3];
    }
}

void JoinRgba(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels,
              unsigned char* rgba) noexcept
{
    for (std::size_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3)
    {
        rgba[0] = rgb[0];
        rgba[1] = rgb[1];
        rgba[2] = rgb[2];
        rgba[3] = alpha[i];
    }
}
