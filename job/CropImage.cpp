#include "job/CropImage.h"

#include <cstddef>
#include <cstring>

namespace
{

void CopyRows(const unsigned char* from, std::size_t fromStride, unsigned char* to,
              std::size_t toStride, int rows)
{
    for (int row = 0; row < rows; ++row)
        std::memcpy(to + std::size_t(row) * toStride, from + std::size_t(row) * fromStride,
                    toStride);
}

} // namespace

void CropImage(const wxImage& from, int left, int top, wxImage& to)
{
    const std::size_t fromWidth = std::size_t(from.GetWidth());
    const std::size_t width = std::size_t(to.GetWidth());
    const std::size_t start = std::size_t(top) * fromWidth + std::size_t(left);
    CopyRows(from.GetData() + start * 3, fromWidth * 3, to.GetData(), width * 3, to.GetHeight());
    if (!from.HasAlpha())
        return;
    if (!to.HasAlpha())
        to.SetAlpha();
    CopyRows(from.GetAlpha() + start, fromWidth, to.GetAlpha(), width, to.GetHeight());
}
