#include "codecs/jpeg/JPEGBlockTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <jpeglib.h>

// The integer loops below are left to the compiler's vectoriser; SSE2 has no
// 32-bit multiply, so each is also built for AVX2 and the loader picks the
// build the processor runs. The results are the same integers either way.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PIXMORA_JPEG_AVX2 1
#define PIXMORA_JPEG_CLONES __attribute__((target_clones("avx2", "default")))
#include <immintrin.h>
#else
#define PIXMORA_JPEG_CLONES
#endif

namespace JpegBlocks
{
namespace
{

constexpr int kScaleBits = 16;
constexpr std::int32_t Fix16(double x)
{
    return static_cast<std::int32_t>(x * (1 << kScaleBits) + 0.5);
}
constexpr std::int32_t kHalf = 1 << (kScaleBits - 1);
constexpr std::int32_t kChromaOffset = 128 << kScaleBits;

// The transform's constants, 13 fractional bits, and the 2 extra bits the
// rows keep for the columns' pass.
constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr std::int32_t Fix13(double x)
{
    return static_cast<std::int32_t>(x * (1 << kConstBits) + 0.5);
}
constexpr std::int32_t kC0_298631336 = Fix13(0.298631336);
constexpr std::int32_t kC0_390180644 = Fix13(0.390180644);
constexpr std::int32_t kC0_541196100 = Fix13(0.541196100);
constexpr std::int32_t kC0_765366865 = Fix13(0.765366865);
constexpr std::int32_t kC0_899976223 = Fix13(0.899976223);
constexpr std::int32_t kC1_175875602 = Fix13(1.175875602);
constexpr std::int32_t kC1_501321110 = Fix13(1.501321110);
constexpr std::int32_t kC1_847759065 = Fix13(1.847759065);
constexpr std::int32_t kC1_961570560 = Fix13(1.961570560);
constexpr std::int32_t kC2_053119869 = Fix13(2.053119869);
constexpr std::int32_t kC2_562915447 = Fix13(2.562915447);
constexpr std::int32_t kC3_072711026 = Fix13(3.072711026);

inline std::int32_t Descale(std::int32_t x, int bits)
{
    return (x + (1 << (bits - 1))) >> bits;
}

// One 8-point pass of the Loeffler-Ligtenberg-Moschytz factorisation down
// the columns of an 8x8 block, the eight columns side by side so that the
// compiler makes one vector of each step. The first pass keeps kPass1Bits
// more precision, the second removes them.
template <bool kFirst> inline void Pass(const std::int32_t* in, std::int32_t* out)
{
    const int shift = kFirst ? kConstBits - kPass1Bits : kConstBits + kPass1Bits;
    for (int lane = 0; lane < 8; ++lane)
    {
        const std::int32_t* x = in + lane;
        std::int32_t* y = out + lane;
        const std::int32_t tmp0 = x[0] + x[56];
        const std::int32_t tmp7 = x[0] - x[56];
        const std::int32_t tmp1 = x[8] + x[48];
        const std::int32_t tmp6 = x[8] - x[48];
        const std::int32_t tmp2 = x[16] + x[40];
        const std::int32_t tmp5 = x[16] - x[40];
        const std::int32_t tmp3 = x[24] + x[32];
        const std::int32_t tmp4 = x[24] - x[32];

        const std::int32_t tmp10 = tmp0 + tmp3;
        const std::int32_t tmp13 = tmp0 - tmp3;
        const std::int32_t tmp11 = tmp1 + tmp2;
        const std::int32_t tmp12 = tmp1 - tmp2;
        if (kFirst)
        {
            y[0] = (tmp10 + tmp11) * (1 << kPass1Bits);
            y[32] = (tmp10 - tmp11) * (1 << kPass1Bits);
        }
        else
        {
            y[0] = Descale(tmp10 + tmp11, kPass1Bits);
            y[32] = Descale(tmp10 - tmp11, kPass1Bits);
        }
        const std::int32_t even = (tmp12 + tmp13) * kC0_541196100;
        y[16] = Descale(even + tmp13 * kC0_765366865, shift);
        y[48] = Descale(even - tmp12 * kC1_847759065, shift);

        const std::int32_t z1 = -(tmp4 + tmp7) * kC0_899976223;
        const std::int32_t z2 = -(tmp5 + tmp6) * kC2_562915447;
        const std::int32_t z5 = (tmp4 + tmp6 + tmp5 + tmp7) * kC1_175875602;
        const std::int32_t z3 = z5 - (tmp4 + tmp6) * kC1_961570560;
        const std::int32_t z4 = z5 - (tmp5 + tmp7) * kC0_390180644;
        y[56] = Descale(tmp4 * kC0_298631336 + z1 + z3, shift);
        y[40] = Descale(tmp5 * kC2_053119869 + z2 + z4, shift);
        y[24] = Descale(tmp6 * kC3_072711026 + z2 + z3, shift);
        y[8] = Descale(tmp7 * kC1_501321110 + z1 + z4, shift);
    }
}

} // namespace

PIXMORA_JPEG_CLONES
void RgbToYcc(const unsigned char* rgb, std::size_t count, unsigned char* y, unsigned char* cb,
              unsigned char* cr) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::int32_t r = rgb[3 * i];
        const std::int32_t g = rgb[3 * i + 1];
        const std::int32_t b = rgb[3 * i + 2];
        y[i] = static_cast<unsigned char>(
            (Fix16(0.29900) * r + Fix16(0.58700) * g + Fix16(0.11400) * b + kHalf) >> kScaleBits);
        cb[i] = static_cast<unsigned char>((-Fix16(0.16874) * r - Fix16(0.33126) * g +
                                            Fix16(0.5) * b + kChromaOffset + kHalf - 1) >>
                                           kScaleBits);
        cr[i] = static_cast<unsigned char>((Fix16(0.5) * r - Fix16(0.41869) * g -
                                            Fix16(0.08131) * b + kChromaOffset + kHalf - 1) >>
                                           kScaleBits);
    }
}

PIXMORA_JPEG_CLONES
void RgbToLuma(const unsigned char* rgb, std::size_t count, unsigned char* y) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        y[i] = static_cast<unsigned char>((Fix16(0.29900) * rgb[3 * i] +
                                           Fix16(0.58700) * rgb[3 * i + 1] +
                                           Fix16(0.11400) * rgb[3 * i + 2] + kHalf) >>
                                          kScaleBits);
}

PIXMORA_JPEG_CLONES
void Downsample2x2(const unsigned char* row0, const unsigned char* row1, std::size_t outCount,
                   unsigned char* out) noexcept
{
    for (std::size_t i = 0; i < outCount; ++i)
    {
        const int bias = 1 + static_cast<int>(i & 1);
        out[i] = static_cast<unsigned char>(
            (row0[2 * i] + row0[2 * i + 1] + row1[2 * i] + row1[2 * i + 1] + bias) >> 2);
    }
}

// Where AVX2 is, ForwardDctAvx2 runs instead: this one needs no clone.
void ForwardDctPortable(const unsigned char* samples, std::ptrdiff_t stride,
                        std::int32_t out[64]) noexcept
{
    // The rows' pass runs down the columns of the transposed block, so both
    // passes are the same vector code.
    std::int32_t transposed[64];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            transposed[8 * col + row] =
                static_cast<std::int32_t>(samples[row * stride + col]) - 128;
    std::int32_t rows[64];
    Pass<true>(transposed, rows);
    // rows holds the row transforms transposed: back to rows, then columns.
    std::int32_t back[64];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            back[8 * col + row] = rows[8 * row + col];
    Pass<false>(back, out);
}

#ifdef PIXMORA_JPEG_AVX2
namespace
{

// Eight rows of eight 32-bit values become eight columns.
__attribute__((target("avx2"))) inline void Transpose8x8(__m256i r[8])
{
    __m256i t[8], u[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4)
    {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int i = 0; i < 4; ++i)
    {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// The same transform with the two transposes in vector registers, where
// the portable build moves each value on its own (half its time).
__attribute__((target("avx2"))) void ForwardDctAvx2(const unsigned char* samples,
                                                    std::ptrdiff_t stride, std::int32_t out[64])
{
    __m256i r[8];
    const __m256i levelShift = _mm256_set1_epi32(128);
    for (int row = 0; row < 8; ++row)
        r[row] = _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(
                                      reinterpret_cast<const __m128i*>(samples + row * stride))),
                                  levelShift);
    Transpose8x8(r);
    alignas(32) std::int32_t transposed[64];
    for (int col = 0; col < 8; ++col)
        _mm256_store_si256(reinterpret_cast<__m256i*>(transposed + 8 * col), r[col]);
    alignas(32) std::int32_t rows[64];
    Pass<true>(transposed, rows);
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + 8 * i));
    Transpose8x8(r);
    alignas(32) std::int32_t back[64];
    for (int i = 0; i < 8; ++i)
        _mm256_store_si256(reinterpret_cast<__m256i*>(back + 8 * i), r[i]);
    Pass<false>(back, out);
}

} // namespace
#endif

void ForwardDct(const unsigned char* samples, std::ptrdiff_t stride, std::int32_t out[64]) noexcept
{
#ifdef PIXMORA_JPEG_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
    {
        ForwardDctAvx2(samples, stride, out);
        return;
    }
#endif
    ForwardDctPortable(samples, stride, out);
}

void PrepareDivisors(const std::uint16_t table[64], Divisors& divisors, double acRounding) noexcept
{
    for (int k = 0; k < 64; ++k)
    {
        // The transform's output is 8 times the coefficient.
        const std::uint32_t divisor = std::uint32_t(table[k] == 0 ? 1 : table[k]) * 8;
        int log2 = 0;
        while ((divisor >> (log2 + 1)) != 0)
            ++log2;
        std::uint32_t shift = 16 + static_cast<std::uint32_t>(log2);
        std::uint32_t reciprocal = (std::uint32_t(1) << shift) / divisor;
        const std::uint32_t remainder = (std::uint32_t(1) << shift) % divisor;
        std::uint32_t correction = divisor / 2;
        if (remainder == 0)
        {
            reciprocal >>= 1;
            --shift;
        }
        else if (remainder <= divisor / 2)
            ++correction;
        else
            ++reciprocal;
        divisors.reciprocal[k] = reciprocal;
        if (k > 0 && acRounding != 0.5)
            correction = static_cast<std::uint32_t>(divisor * acRounding);
        divisors.correction[k] = correction;
        divisors.shift[k] = shift;
    }
}

PIXMORA_JPEG_CLONES
void Quantise(const std::int32_t dct[64], const Divisors& divisors, std::int16_t out[64]) noexcept
{
    for (int k = 0; k < 64; ++k)
    {
        const std::int32_t value = dct[k];
        const std::uint32_t magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
        const std::uint32_t q =
            ((magnitude + divisors.correction[k]) * divisors.reciprocal[k]) >> divisors.shift[k];
        out[k] = static_cast<std::int16_t>(value < 0 ? -std::int32_t(q) : std::int32_t(q));
    }
}

PIXMORA_JPEG_CLONES
bool ClearLoneOnes(std::int16_t block[64], int limit) noexcept
{
    // Counted without branches, so that the loop is vectorised: it runs on
    // every chroma block.
    int nonzero = 0;
    int larger = 0;
    for (int k = 1; k < 64; ++k)
    {
        const int value = block[k];
        nonzero += value != 0;
        larger += static_cast<unsigned int>(value + 1) > 2u;
    }
    if (larger != 0 || nonzero == 0 || nonzero > limit)
        return false;
    std::fill(block + 1, block + 64, std::int16_t(0));
    return true;
}

namespace
{

// The example tables of the standard's Annex K, natural order.
constexpr std::uint8_t kStandardLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint8_t kStandardChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A standard step above 16 grown to the power of slope from its table's
// first step (16 for the luma, 17 for the chroma), never below 16.
double Flattened(double step, double first, double slope)
{
    return step > 16 ? std::max(16.0, first * std::pow(step / first, slope)) : step;
}

} // namespace

void TunedTables(int quality, unsigned int luma[64], unsigned int chroma[64]) noexcept
{
    quality = std::min(100, std::max(1, quality));
    const double scale = jpeg_quality_scaling(quality);
    // The flat tables spend more bytes at each number than the standard
    // ones: 1.05 gives that back while still looking better (on the
    // benchmark's photographs at qualities 60-95, 0.90-0.97 of the standard
    // tables' butteraugli distance in 8-18% fewer bytes).
    const double growth = 1.05 * (1.0 + 0.015 * std::max(0, quality - 80));
    const auto step = [&](double base)
    {
        const long value = std::lround(base * scale / 100.0 * growth);
        return static_cast<unsigned int>(std::min(255L, std::max(1L, value)));
    };
    for (int k = 0; k < 64; ++k)
    {
        const bool lowest = k > 0 && k / 8 + k % 8 <= 2;
        luma[k] = step(Flattened(kStandardLuma[k], 16, 0.45) * (k == 0 ? 0.8 : lowest ? 1.2 : 1.0));
        chroma[k] = step(Flattened(kStandardChroma[k], 17, 0.5));
    }
}

} // namespace JpegBlocks
