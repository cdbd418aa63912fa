#include "resample/FastResizeAvx2.h"

#if PIXMORA_AVX2

#include "resample/TapPairs.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace
{

PIXMORA_TARGET_AVX2 inline __m256i Load8(const std::int32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

PIXMORA_TARGET_AVX2 inline __m128i Load4(const std::int32_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

constexpr int kShift = CResize::kWeightShift;

// One target pixel per step, its taps eight at a time: each channel's
// products are summed lane by lane, the lanes then folded together, in
// wrapping 32-bit arithmetic over sums without bias. That gives a total t
// modulo 2^32; t + window 2^22 lies in [0, 2^32) (see FastResize), so the
// remainder shifted as an unsigned number, less window, is floor(t / 2^22).
template <int Channels>
PIXMORA_TARGET_AVX2 void HorizontalNarrow(const FastResize::HorizontalPass& h, unsigned char* out)
{
    // Locals, since the byte stores could alias h for the compiler.
    const std::int32_t* const planes = h.planes;
    const std::size_t stride = h.planeStride;
    const std::int32_t* const weights = h.weights;
    const int taps = h.taps;
    const int wholeSteps = taps / 8 * 8;
    const std::int32_t* const firstTap = h.firstTap;
    const int width = h.width;
    const __m128i offset = _mm_set1_epi32(static_cast<int>(std::uint32_t(h.window) << kShift));
    const __m128i window = _mm_set1_epi32(h.window);
    for (int x = 0; x < width; ++x)
    {
        const std::int32_t* w = weights + std::size_t(x) * std::size_t(taps);
        const std::int32_t* p = planes + firstTap[x];
        __m256i lanes[Channels];
        for (int c = 0; c < Channels; ++c)
            lanes[c] = _mm256_setzero_si256();
        int k = 0;
        for (; k < wholeSteps; k += 8)
        {
            const __m256i wk = Load8(w + k);
            for (int c = 0; c < Channels; ++c)
                lanes[c] = _mm256_add_epi32(
                    lanes[c], _mm256_mullo_epi32(wk, Load8(p + std::size_t(c) * stride + k)));
        }
        __m128i half[4];
        for (int c = 0; c < Channels; ++c)
            half[c] = _mm_add_epi32(_mm256_castsi256_si128(lanes[c]),
                                    _mm256_extracti128_si256(lanes[c], 1));
        if (k < taps)
        {
            const __m128i wk = Load4(w + k);
            for (int c = 0; c < Channels; ++c)
                half[c] = _mm_add_epi32(
                    half[c], _mm_mullo_epi32(wk, Load4(p + std::size_t(c) * stride + k)));
        }
        if (Channels == 3)
            half[3] = _mm_setzero_si128();
        // Lane c of the result is the sum of channel c.
        const __m128i sums =
            _mm_hadd_epi32(_mm_hadd_epi32(half[0], half[1]), _mm_hadd_epi32(half[2], half[3]));

        const __m128i shifted =
            _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(sums, offset), kShift), window);
        // The saturating packs pin each value to 0..255.
        const __m128i words = _mm_packs_epi32(shifted, shifted);
        const std::uint32_t bytes =
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        // Three channels store four bytes but the last pixel: the next pixel
        // overwrites the fourth.
        if (Channels == 4 || x + 1 < width)
            std::memcpy(out, &bytes, 4);
        else
            std::memcpy(out, &bytes, 3);
        out += Channels;
    }
}

} // namespace

bool CpuHasAvx2()
{
    return __builtin_cpu_supports("avx2");
}

// The bytes of two rows interleaved and multiplied by their two weights,
// the products added in pairs into 32-bit sums (vpmaddwd), four taps per
// pass over the sums. Each product and sum is the exact integer of the
// portable loop.
PIXMORA_TARGET_AVX2 void VerticalSumsAvx2(const unsigned char* const* rows,
                                          const std::int32_t* weights, int taps, std::int32_t* out,
                                          std::size_t count, std::vector<int>& live)
{
    CollectLiveTaps(weights, taps, live);
    if (live.empty())
    {
        std::fill(out, out + count, 0);
        return;
    }

    for (std::size_t begin = 0; begin < count; begin += FastResize::kColumnChunk)
    {
        const std::size_t n = std::min(FastResize::kColumnChunk, count - begin);
        const std::size_t vectorEnd = n / 16 * 16;
        std::int32_t* sums = out + begin;
        for (std::size_t p = 0; p < live.size(); p += 4)
        {
            const bool first = p == 0;
            // Two pairs per pass; a last pair alone has a second one of weight 0.
            const TapPair ab = PairOf(rows, weights, live, p);
            const TapPair cd = p + 2 < live.size() ? PairOf(rows, weights, live, p + 2)
                                                   : TapPair{ab.first, ab.second, 0, 0};
            const std::int32_t wa = ab.firstWeight;
            const std::int32_t wb = ab.secondWeight;
            const std::int32_t wc = cd.firstWeight;
            const std::int32_t wd = cd.secondWeight;
            const __m256i w01 = _mm256_set1_epi32(ab.Packed());
            const __m256i w23 = _mm256_set1_epi32(cd.Packed());
            const unsigned char* r0 = ab.first + begin;
            const unsigned char* r1 = ab.second + begin;
            const unsigned char* r2 = cd.first + begin;
            const unsigned char* r3 = cd.second + begin;
            for (std::size_t s = 0; s < vectorEnd; s += 16)
            {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + s));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + s));
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + s));
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r3 + s));
                __m256i lo = _mm256_add_epi32(
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), w01),
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(c, d)), w23));
                __m256i hi = _mm256_add_epi32(
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), w01),
                    _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(c, d)), w23));
                auto* at = reinterpret_cast<__m256i*>(sums + s);
                if (!first)
                {
                    lo = _mm256_add_epi32(lo, _mm256_loadu_si256(at));
                    hi = _mm256_add_epi32(hi, _mm256_loadu_si256(at + 1));
                }
                _mm256_storeu_si256(at, lo);
                _mm256_storeu_si256(at + 1, hi);
            }
            for (std::size_t s = vectorEnd; s < n; ++s)
                sums[s] = (first ? 0 : sums[s]) + wa * r0[s] + wb * r1[s] + wc * r2[s] + wd * r3[s];
        }
    }
}

template <int Channels>
void HorizontalNarrowAvx2(const FastResize::HorizontalPass& h, unsigned char* out)
{
    HorizontalNarrow<Channels>(h, out);
}

template void HorizontalNarrowAvx2<3>(const FastResize::HorizontalPass&, unsigned char*);
template void HorizontalNarrowAvx2<4>(const FastResize::HorizontalPass&, unsigned char*);

#endif
