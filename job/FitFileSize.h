#pragma once

#include <cstdint>
#include <functional>
#include <string>

/// The lowest quality the search goes down to.
constexpr int kLowestFittingQuality = 5;

/// What FitFileSize chose.
struct FittedFile
{
    /// The quality bytes are encoded at.
    int quality = 0;
    /// False when even kLowestFittingQuality gives a file above the limit.
    bool fits = true;
    /// False when encodeAt failed; bytes are then undefined.
    bool encoded = true;
};

/// Encodes at the given quality into bytes; false when the encoder failed.
using EncodeAtQuality = std::function<bool(int quality, std::string& bytes)>;

/// bytes, encoded at quality, made to fit limit bytes once overhead (the
/// metadata added after encoding) is counted: left as they are when they
/// fit, otherwise the highest quality below whose file fits, found by
/// bisection (a file's size grows with its quality), or
/// kLowestFittingQuality when none does.
FittedFile FitFileSize(std::string& bytes, int quality, std::int64_t limit, std::int64_t overhead,
                       const EncodeAtQuality& encodeAt);
