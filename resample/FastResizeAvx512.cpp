#include "resample/FastResizeAvx512.h"

#if PIXMORA_AVX512

// GCC 12 takes the placeholder its AVX-512 intrinsics initialise from
// itself for an uninitialised value once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "resample/TapPairs.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace
{

constexpr int kSplitShift = FastResize::kSplitShift;
constexpr int kShift = CResize::kWeightShift;

// How far ahead in its rows the vertical pass asks for the bytes of a
// later block: a few blocks, measured.
constexpr std::size_t kPrefetchAhead = 512;

// One step of the vertical pass reads 32 bytes of each of two rows: a whole
// number of pairs of pixels, 5 pairs of 3 bytes or 4 pairs of 4.
template <int Channels> struct VerticalStep
{
    static constexpr int pixels = Channels == 4 ? 8 : 10;
    static constexpr int bytes = pixels * Channels;
    // The 32-bit lanes it fills, one per pair of pixels and channel, in the
    // order of the pair planes.
    static constexpr int lanes = pixels / 2 * Channels;
};

// The vpermb index that puts into lane l = p channels + c the byte of
// pixel 2 p + parity, channel c, of the first row (the table's low half) as
// its low word and that of the second row (its high half) as its high word.
template <int Channels> constexpr std::array<unsigned char, 64> PairIndex(int parity)
{
    std::array<unsigned char, 64> index{};
    for (int l = 0; l < VerticalStep<Channels>::lanes; ++l)
    {
        const int byte = (2 * (l / Channels) + parity) * Channels + l % Channels;
        index[std::size_t(4 * l)] = static_cast<unsigned char>(byte);
        index[std::size_t(4 * l + 2)] = static_cast<unsigned char>(32 + byte);
    }
    return index;
}

// The bytes of the index that are taken; the rest, the upper halves of the
// words and the lanes past the step's, come out 0.
template <int Channels> constexpr __mmask64 PairMask()
{
    std::uint64_t mask = 0;
    for (int l = 0; l < VerticalStep<Channels>::lanes; ++l)
        mask |= std::uint64_t(5) << (4 * l);
    return mask;
}

template <int Channels> struct PairIndices
{
    static constexpr std::array<unsigned char, 64> even = PairIndex<Channels>(0);
    static constexpr std::array<unsigned char, 64> odd = PairIndex<Channels>(1);
};

PIXMORA_TARGET_AVX512 PIXMORA_INLINE __m512i LoadIndex(const std::array<unsigned char, 64>& index)
{
    return _mm512_loadu_si512(index.data());
}

// Steps consecutive steps from step first on, every pair of live taps
// added into registers before anything is stored. Each lane of even sums
// the pixel 2 p of its pair, each lane of odd the pixel 2 p + 1: vpdpwssd
// multiplies a byte of each row by its 16-bit weight and adds both products
// to the lane. A column's sum and each partial sum of it lie within 2^30
// (see FastResize), so the 32-bit lanes hold them exactly. Masked, the
// loads stop at the row's end.
template <int Channels, int Steps, bool Masked>
PIXMORA_TARGET_AVX512 PIXMORA_INLINE void
VerticalSteps(const unsigned char* const* rows, const std::int32_t* weights,
              const std::vector<int>& live, std::size_t first, std::size_t rowBytes,
              std::int16_t* low, std::int16_t* high)
{
    using Step = VerticalStep<Channels>;
    const __m512i evenIndex = LoadIndex(PairIndices<Channels>::even);
    const __m512i oddIndex = LoadIndex(PairIndices<Channels>::odd);
    constexpr __mmask64 mask = PairMask<Channels>();
    __m512i even[Steps];
    __m512i odd[Steps];
    for (int t = 0; t < Steps; ++t)
        even[t] = odd[t] = _mm512_setzero_si512();
    for (std::size_t p = 0; p < live.size(); p += 2)
    {
        const TapPair pair = PairOf(rows, weights, live, p);
        const __m512i w = _mm512_set1_epi32(pair.Packed());
        if (Steps > 1)
        {
            // A block reads two lines of each of many rows, too many streams
            // for the hardware to fetch ahead; the rows new to this target
            // row come from memory.
            const std::size_t ahead = std::min(first * Step::bytes + kPrefetchAhead, rowBytes - 64);
            _mm_prefetch(reinterpret_cast<const char*>(pair.first + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(pair.first + ahead + 63), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(pair.second + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(pair.second + ahead + 63), _MM_HINT_T0);
        }
        for (int t = 0; t < Steps; ++t)
        {
            const std::size_t at = (first + std::size_t(t)) * Step::bytes;
            __m256i a;
            __m256i b;
            if (Masked)
            {
                const std::size_t left = rowBytes - at;
                const __mmask32 bytes =
                    left >= 32 ? ~__mmask32(0) : static_cast<__mmask32>((1u << left) - 1);
                a = _mm256_maskz_loadu_epi8(bytes, pair.first + at);
                b = _mm256_maskz_loadu_epi8(bytes, pair.second + at);
            }
            else
            {
                a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair.first + at));
                b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pair.second + at));
            }
            const __m512i table = _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
            even[t] = _mm512_dpwssd_epi32(even[t],
                                          _mm512_maskz_permutexvar_epi8(mask, evenIndex, table), w);
            odd[t] = _mm512_dpwssd_epi32(odd[t],
                                         _mm512_maskz_permutexvar_epi8(mask, oddIndex, table), w);
        }
    }
    // Each lane pair (even, odd) as the low parts' word pair and the high
    // parts' word pair. The store of a step's 16 lanes may write one lane
    // past its own; the next step's store, or the caller, overwrites it.
    const __m512i lowMask = _mm512_set1_epi32((1 << kSplitShift) - 1);
    for (int t = 0; t < Steps; ++t)
    {
        // low(even) | low(odd) << 16, by a | (b & c).
        const __m512i lowWords = _mm512_ternarylogic_epi32(_mm512_and_si512(even[t], lowMask),
                                                           _mm512_slli_epi32(odd[t], 16),
                                                           _mm512_slli_epi32(lowMask, 16), 0xF8);
        // The low 16 bits of high(v) = v >> 15 are bits 15 to 30 of v.
        const __m512i highWords = _mm512_mask_blend_epi16(
            0xAAAAAAAA, _mm512_srai_epi32(even[t], kSplitShift), _mm512_slli_epi32(odd[t], 1));
        const std::size_t word = 2 * (first + std::size_t(t)) * Step::lanes;
        _mm512_storeu_si512(low + word, lowWords);
        _mm512_storeu_si512(high + word, highWords);
    }
}

template <int Channels>
PIXMORA_TARGET_AVX512 void
VerticalPairs(const unsigned char* const* rows, const std::int32_t* weights, int taps,
              std::size_t width, std::int16_t* low, std::int16_t* high, std::vector<int>& live)
{
    using Step = VerticalStep<Channels>;
    // No live tap at all leaves the sums 0.
    CollectLiveTaps(weights, taps, live);

    const std::size_t rowBytes = width * Channels;
    const std::size_t steps = (width + Step::pixels - 1) / Step::pixels;
    // The steps whose 32 bytes all lie in the rows.
    const std::size_t wholeSteps =
        rowBytes < 32 ? 0 : std::min(steps, (rowBytes - 32) / Step::bytes + 1);
    constexpr int kBlock = 4;
    std::size_t s = 0;
    for (; s + kBlock <= wholeSteps; s += kBlock)
        VerticalSteps<Channels, kBlock, false>(rows, weights, live, s, rowBytes, low, high);
    for (; s < wholeSteps; ++s)
        VerticalSteps<Channels, 1, false>(rows, weights, live, s, rowBytes, low, high);
    for (; s < steps; ++s)
        VerticalSteps<Channels, 1, true>(rows, weights, live, s, rowBytes, low, high);
}

// Pairs of taps per vector of the horizontal pass: lane p channels + c
// of a vector holds pair p of channel c, five pairs of three channels (the
// last lane then has weight 0) or four of four.
template <int Channels> constexpr int kPairsPerVector = Channels == 4 ? 4 : 5;

// The sums of a target pixel, each channel's spread over the lanes of its
// pairs, added up into lanes 0 to Channels - 1; lanes past the vector's
// pairs come in as 0.
template <int Channels> PIXMORA_TARGET_AVX512 PIXMORA_INLINE __m512i FoldPairs(__m512i sums)
{
    const __m512i zero = _mm512_setzero_si512();
    if (Channels == 4)
    {
        sums = _mm512_add_epi32(sums, _mm512_alignr_epi32(zero, sums, 8));
        return _mm512_add_epi32(sums, _mm512_alignr_epi32(zero, sums, 4));
    }
    // Pairs 0 and 1 plus pairs 3 and 4, then the three left.
    sums = _mm512_maskz_add_epi32(0x1FF, sums, _mm512_alignr_epi32(zero, sums, 9));
    return _mm512_add_epi32(_mm512_add_epi32(sums, _mm512_alignr_epi32(zero, sums, 3)),
                            _mm512_alignr_epi32(zero, sums, 6));
}

// Two target pixels per step, sharing the loads of the pair planes: both
// start at the first pair of the step's first pixel, each with its own
// weights (0 outside its taps). Each lane sums 2^15 sum(w high) + sum(w
// low) in wrapping 32-bit arithmetic; vpdpwssd adds the products of two
// adjacent taps, whose sum is exact in 32 bits: low lies in [0, 2^15), high
// in [-2^15, 2^15) and the weights in (-2^15, 2^15), so no pair of products
// reaches 2^31. The wrapping sums give a total t modulo
// 2^32; t + window 2^22 lies in [0, 2^32) (see FastResize), so that
// remainder shifted as an unsigned number, less window, is floor(t /
// 2^22), pinned to a byte by the unsigned saturating narrowing.
template <int Channels>
PIXMORA_TARGET_AVX512 void HorizontalPairs(const FastResize::PairPass& h, unsigned char* out)
{
    constexpr std::size_t vectorWords = 2 * kPairsPerVector<Channels> * Channels;
    const int width = h.width;
    const int vectors = h.vectors;
    const __m512i offset = _mm512_set1_epi32(static_cast<int>(std::uint32_t(h.window) << kShift));
    const __m512i window = _mm512_set1_epi32(h.window);
    for (int x = 0; x < width; x += 2)
    {
        // An odd width's last step computes its pixel twice and stores it once.
        const int second = std::min(x + 1, width - 1);
        const std::size_t first = std::size_t(h.firstPair[x]) * 2 * Channels;
        const std::int16_t* low = h.low + first;
        const std::int16_t* high = h.high + first;
        const std::int16_t* w0 = h.weights + std::size_t(x) * std::size_t(vectors) * 32;
        const std::int16_t* w1 = h.weights + std::size_t(second) * std::size_t(vectors) * 32;
        __m512i lows0 = _mm512_setzero_si512();
        __m512i highs0 = lows0;
        __m512i lows1 = lows0;
        __m512i highs1 = lows0;
#pragma GCC unroll 2
        for (int m = 0; m < vectors; ++m)
        {
            const __m512i lowPairs = _mm512_loadu_si512(low + vectorWords * std::size_t(m));
            const __m512i highPairs = _mm512_loadu_si512(high + vectorWords * std::size_t(m));
            const __m512i weights0 = _mm512_loadu_si512(w0 + 32 * m);
            const __m512i weights1 = _mm512_loadu_si512(w1 + 32 * m);
            lows0 = _mm512_dpwssd_epi32(lows0, lowPairs, weights0);
            highs0 = _mm512_dpwssd_epi32(highs0, highPairs, weights0);
            lows1 = _mm512_dpwssd_epi32(lows1, lowPairs, weights1);
            highs1 = _mm512_dpwssd_epi32(highs1, highPairs, weights1);
        }
        const __m512i sums0 =
            FoldPairs<Channels>(_mm512_add_epi32(lows0, _mm512_slli_epi32(highs0, kSplitShift)));
        const __m512i sums1 =
            FoldPairs<Channels>(_mm512_add_epi32(lows1, _mm512_slli_epi32(highs1, kSplitShift)));
        // Lanes 0 to 2 channels - 1: the first pixel's channels, then the second's.
        const __m512i sums = _mm512_mask_mov_epi32(
            sums0, static_cast<__mmask16>(((1u << Channels) - 1) << Channels),
            _mm512_alignr_epi32(sums1, _mm512_setzero_si512(), 16 - Channels));
        const __m512i shifted =
            _mm512_sub_epi32(_mm512_srli_epi32(_mm512_add_epi32(sums, offset), kShift), window);
        const __m128i bytes =
            _mm512_cvtusepi32_epi8(_mm512_max_epi32(shifted, _mm512_setzero_si512()));
        const int count = (second > x ? 2 : 1) * Channels;
        _mm_mask_storeu_epi8(out + std::size_t(x) * Channels,
                             static_cast<__mmask16>((1u << count) - 1), bytes);
    }
}

} // namespace

bool CpuHasAvx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vnni");
}

template <int Channels>
void VerticalPairsAvx512(const unsigned char* const* rows, const std::int32_t* weights, int taps,
                         std::size_t width, std::int16_t* low, std::int16_t* high,
                         std::vector<int>& live)
{
    VerticalPairs<Channels>(rows, weights, taps, width, low, high, live);
}

template <int Channels>
void HorizontalPairsAvx512(const FastResize::PairPass& h, unsigned char* out)
{
    HorizontalPairs<Channels>(h, out);
}

template void VerticalPairsAvx512<3>(const unsigned char* const*, const std::int32_t*, int,
                                     std::size_t, std::int16_t*, std::int16_t*, std::vector<int>&);
template void VerticalPairsAvx512<4>(const unsigned char* const*, const std::int32_t*, int,
                                     std::size_t, std::int16_t*, std::int16_t*, std::vector<int>&);
template void HorizontalPairsAvx512<3>(const FastResize::PairPass&, unsigned char*);
template void HorizontalPairsAvx512<4>(const FastResize::PairPass&, unsigned char*);

#endif
