#pragma once

#include "resample/FastResize.h"
#include "resample/SimdTargets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The AVX-512 forms of FastResize's pair passes (see FastResize::PairPass).
// Each gives exactly the integers of the portable loops; call them only
// where CpuHasAvx512().

#if PIXMORA_AVX512
/// True when the CPU running this process, and its operating system, have
/// the AVX-512 foundation, byte and word, vector length, VBMI and VNNI
/// instructions.
bool CpuHasAvx512();

/// The vertical sums of the width pixels of Channels (3 or 4) channels over
/// the taps rows, for weights that each fit 16 bits, written as pair planes
/// from their word 0 on: low and high must each hold (width / 2 + 16) * 2 *
/// Channels words. Past the width the words are undefined. live is scratch
/// of capacity taps + 1.
template <int Channels>
void VerticalPairsAvx512(const unsigned char* const* rows, const std::int32_t* weights, int taps,
                         std::size_t width, std::int16_t* low, std::int16_t* high,
                         std::vector<int>& live);

/// The horizontal pass of one row over pair planes, for 3 or 4 channels:
/// h.weights in vectors of 16 pairs of words (5 pairs of taps of 3
/// channels or 4 of 4), each plane readable 32 words past the last vector
/// of every column.
template <int Channels>
void HorizontalPairsAvx512(const FastResize::PairPass& h, unsigned char* out);
#endif
