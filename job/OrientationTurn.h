#pragma once

#include "codecs/common/DecodedOrientation.h"

/// A turn of a picture by quarter turns and mirrors: transposed first (its
/// rows become its columns), then mirrored left-right and top-bottom. The
/// eight such turns are the eight values of the Orientation tag; this is
/// the one place where a picture is turned for it.
struct OrientationTurn
{
    bool transpose = false;
    bool mirrorX = false;
    bool mirrorY = false;

    /// The turn that shows rows stored under tag as a viewer shows them.
    static OrientationTurn Upright(ExifOrientation tag);
    /// The turn left to do on the rows a decoder gave under orientation, so
    /// that they end upright, or as they were stored when keepStored: what
    /// the decoder already did is undone or taken into account.
    static OrientationTurn Remaining(const DecodedOrientation& orientation, bool keepStored);

    bool IsNone() const { return !transpose && !mirrorX && !mirrorY; }
    bool operator==(const OrientationTurn& other) const
    {
        return transpose == other.transpose && mirrorX == other.mirrorX && mirrorY == other.mirrorY;
    }
    /// This turn done after first.
    OrientationTurn After(const OrientationTurn& first) const;
    /// The turn that undoes this one.
    OrientationTurn Inverse() const;

    /// Writes the turned picture of a width x height picture of 3-byte
    /// pixels (packed rows) to to, which holds as many pixels (height x
    /// width when transposed). from and to do not overlap.
    void Apply(const unsigned char* from, int width, int height, unsigned char* to) const;
    /// The same for a plane of 1-byte samples (an alpha channel).
    void ApplyToPlane(const unsigned char* from, int width, int height, unsigned char* to) const;
};
