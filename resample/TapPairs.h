#pragma once

#include "resample/SimdTargets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The vertical AVX2 and AVX-512 passes multiply the bytes of two source rows
// by a pair of 16-bit weights at once (vpmaddwd, vpdpwssd) and skip the taps
// of weight 0.

/// Fills live with the indices of the taps of non-zero weight, padded to an
/// even count: an odd last tap pairs with -1, which stands for a partner of
/// weight 0. live needs a capacity of taps + 1, so that nothing allocates.
inline void CollectLiveTaps(const std::int32_t* weights, int taps, std::vector<int>& live)
{
    live.clear();
    for (int i = 0; i < taps; ++i)
        if (weights[i] != 0)
            live.push_back(i);
    if (live.size() % 2 != 0)
        live.push_back(-1);
}

/// Two live taps: their source rows and weights.
struct TapPair
{
    const unsigned char* first;
    const unsigned char* second;
    std::int32_t firstWeight;
    std::int32_t secondWeight;

    /// Both weights as the two 16-bit words vpmaddwd and vpdpwssd multiply
    /// by, the first weight in the low word.
    std::int32_t Packed() const
    {
        return static_cast<std::int32_t>((std::uint32_t(std::uint16_t(secondWeight)) << 16) |
                                         std::uint16_t(firstWeight));
    }
};

/// Live taps p and p + 1 (see CollectLiveTaps); the padding partner reads
/// its tap's own row at weight 0.
PIXMORA_INLINE TapPair PairOf(const unsigned char* const* rows, const std::int32_t* weights,
                              const std::vector<int>& live, std::size_t p)
{
    const int a = live[p];
    const int b = live[p + 1];
    return {rows[a], rows[b < 0 ? a : b], weights[a], b < 0 ? 0 : weights[b]};
}
