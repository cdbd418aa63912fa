#pragma once

#include <cstdint>

/// The Exif and TIFF Orientation tag: where the stored rows' first row and
/// first column are to be shown. The values are the tag's own.
enum class ExifOrientation : std::uint8_t
{
    TopLeft = 1,
    TopRight = 2,
    BottomRight = 3,
    BottomLeft = 4,
    LeftTop = 5,
    RightTop = 6,
    RightBottom = 7,
    LeftBottom = 8,
};

/// The tag's value as read; anything outside 1 to 8 means no turn at all,
/// as viewers take it.
inline ExifOrientation ExifOrientationFromTag(unsigned value)
{
    return value >= 1 && value <= 8 ? static_cast<ExifOrientation>(value)
                                    : ExifOrientation::TopLeft;
}

/// What a decoder reports beside the pixels: the source's tag, and the part
/// of its turn that the decoder already applied to the rows it gave (as the
/// tag whose upright turn that was; TopLeft when it gave the stored rows).
struct DecodedOrientation
{
    ExifOrientation tag = ExifOrientation::TopLeft;
    ExifOrientation applied = ExifOrientation::TopLeft;
};
