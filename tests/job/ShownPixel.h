#pragma once

// Where a viewer shows each stored pixel of a picture tagged with an
// Orientation value, straight from the tag's own table ("row 0 at the
// right, column 0 at the top" for 6), for tests to compare turns with.

/// True when the tag shows the picture with its sides swapped (5 to 8).
inline bool ShownSideways(int tag)
{
    return tag >= 5 && tag <= 8;
}

/// The stored pixel (sx, sy) a viewer shows at (x, y) of a picture stored
/// width x height and tagged tag.
inline void ShownPixelSource(int tag, int x, int y, int width, int height, int& sx, int& sy)
{
    switch (tag)
    {
    case 2: // row 0 at the top, column 0 at the right
        sx = width - 1 - x, sy = y;
        return;
    case 3: // row 0 at the bottom, column 0 at the right
        sx = width - 1 - x, sy = height - 1 - y;
        return;
    case 4: // row 0 at the bottom, column 0 at the left
        sx = x, sy = height - 1 - y;
        return;
    case 5: // row 0 at the left, column 0 at the top
        sx = y, sy = x;
        return;
    case 6: // row 0 at the right, column 0 at the top
        sx = y, sy = height - 1 - x;
        return;
    case 7: // row 0 at the right, column 0 at the bottom
        sx = width - 1 - y, sy = height - 1 - x;
        return;
    case 8: // row 0 at the left, column 0 at the bottom
        sx = width - 1 - y, sy = x;
        return;
    default: // 1: as stored
        sx = x, sy = y;
        return;
    }
}
