#include "job/OrientationTurn.h"

#include <cstddef>
#include <cstring>

namespace
{

// Indexed by the tag's value less 1: where the stored first row and first
// column go. 5 to 8 are 1 to 4 with rows and columns swapped first.
constexpr OrientationTurn kUprightTurns[8] = {
    {false, false, false}, // 1: top left, as stored
    {false, true, false},  // 2: top right, mirrored left-right
    {false, true, true},   // 3: bottom right, half a turn
    {false, false, true},  // 4: bottom left, mirrored top-bottom
    {true, false, false},  // 5: left top, transposed
    {true, true, false},   // 6: right top, a quarter turn clockwise
    {true, true, true},    // 7: right bottom, transposed across the other diagonal
    {true, false, true},   // 8: left bottom, a quarter turn anticlockwise
};

} // namespace

OrientationTurn OrientationTurn::Upright(ExifOrientation tag)
{
    return kUprightTurns[static_cast<int>(ExifOrientationFromTag(static_cast<unsigned>(tag))) - 1];
}

OrientationTurn OrientationTurn::Remaining(const DecodedOrientation& orientation, bool keepStored)
{
    const OrientationTurn wanted = keepStored ? OrientationTurn() : Upright(orientation.tag);
    return wanted.After(Upright(orientation.applied).Inverse());
}

OrientationTurn OrientationTurn::After(const OrientationTurn& first) const
{
    // A transpose turns a mirror of one axis into a mirror of the other.
    OrientationTurn turn;
    turn.transpose = transpose != first.transpose;
    turn.mirrorX = mirrorX != (transpose ? first.mirrorY : first.mirrorX);
    turn.mirrorY = mirrorY != (transpose ? first.mirrorX : first.mirrorY);
    return turn;
}

OrientationTurn OrientationTurn::Inverse() const
{
    OrientationTurn turn = *this;
    if (transpose)
    {
        turn.mirrorX = mirrorY;
        turn.mirrorY = mirrorX;
    }
    return turn;
}

namespace
{

template <int Bytes>
void ApplyTurn(const OrientationTurn& turn, const unsigned char* from, int width, int height,
               unsigned char* to)
{
    const std::ptrdiff_t toWidth = turn.transpose ? height : width;
    const std::ptrdiff_t toHeight = turn.transpose ? width : height;
    const std::ptrdiff_t fromStride = std::ptrdiff_t(width) * Bytes;
    // Each turned row walks the source along one of its rows or columns.
    const std::ptrdiff_t step = turn.transpose ? fromStride : Bytes;
    const std::ptrdiff_t rowStep = turn.transpose ? Bytes : fromStride;
    for (std::ptrdiff_t y = 0; y < toHeight; ++y)
    {
        const std::ptrdiff_t line = turn.mirrorY ? toHeight - 1 - y : y;
        const unsigned char* in = from + line * rowStep;
        std::ptrdiff_t advance = step;
        if (turn.mirrorX)
        {
            in += (toWidth - 1) * step;
            advance = -step;
        }
        unsigned char* out = to + y * toWidth * Bytes;
        for (std::ptrdiff_t x = 0; x < toWidth; ++x, in += advance, out += Bytes)
            std::memcpy(out, in, Bytes);
    }
}

} // namespace

void OrientationTurn::Apply(const unsigned char* from, int width, int height,
                            unsigned char* to) const
{
    ApplyTurn<3>(*this, from, width, height, to);
}

void OrientationTurn::ApplyToPlane(const unsigned char* from, int width, int height,
                                   unsigned char* to) const
{
    ApplyTurn<1>(*this, from, width, height, to);
}
