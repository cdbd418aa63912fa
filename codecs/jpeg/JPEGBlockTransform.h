#pragma once

#include <cstddef>
#include <cstdint>

/// The steps from RGB pixels to quantised coefficients, computed as
/// libjpeg-turbo computes them for its default slow-integer transform, so
/// that with plain rounding the coefficients are the library's own.
namespace JpegBlocks
{

/// Converts count pixels to Y, Cb and Cr with the library's fixed-point
/// formula.
void RgbToYcc(const unsigned char* rgb, std::size_t count, unsigned char* y, unsigned char* cb,
              unsigned char* cr) noexcept;

/// Luma only, for a grey output.
void RgbToLuma(const unsigned char* rgb, std::size_t count, unsigned char* y) noexcept;

/// Halves two rows both ways into outCount samples, rounding as the library
/// does (a bias of 1 and 2 in turn, so that no direction is favoured).
void Downsample2x2(const unsigned char* row0, const unsigned char* row1, std::size_t outCount,
                   unsigned char* out) noexcept;

/// The 8x8 forward DCT of samples (stride bytes apart, level-shifted
/// here), in natural order, scaled up by 8 as the library's is.
void ForwardDct(const unsigned char* samples, std::ptrdiff_t stride, std::int32_t out[64]) noexcept;

/// The same without hand-written vector code, for processors without AVX2.
void ForwardDctPortable(const unsigned char* samples, std::ptrdiff_t stride,
                        std::int32_t out[64]) noexcept;

/// A quantisation table as multipliers: the library divides by multiplying
/// with a rounded reciprocal, which is not always exact division, so the
/// same numbers give the same coefficients.
struct Divisors
{
    std::uint32_t reciprocal[64];
    std::uint32_t correction[64];
    std::uint32_t shift[64];
};

/// The multipliers of a table in natural order (values 1 to 255). The AC
/// coefficients get acRounding of a step added before the quotient is cut
/// (0.5 rounds to nearest, as the library does); the DC always 0.5.
void PrepareDivisors(const std::uint16_t table[64], Divisors& divisors,
                     double acRounding = 0.5) noexcept;

/// Divides by the table and rounds to nearest, halves away from zero, as
/// the library does.
void Quantise(const std::int32_t dct[64], const Divisors& divisors, std::int16_t out[64]) noexcept;

/// Clears the AC of a quantised block whose AC values are all -1, 0 or 1,
/// at most limit of them nonzero; true when it cleared any. Such a
/// chroma block costs a few codes and the end-of-band runs it breaks, for
/// a tint the eye does not miss.
bool ClearLoneOnes(std::int16_t block[64], int limit) noexcept;

/// Quantisation tables for the compact encoder at a quality of 1 to 100,
/// in natural order, as the library scales its own. Against the standard
/// tables, the steps above 16 grow more slowly with frequency (to the
/// power 0.45 for the luma, 0.5 for the chroma), the luma's DC step is 0.8
/// of its own and its five lowest AC steps 1.2 times theirs. Measured with
/// butteraugli and SSIMULACRA on photographs: the high frequencies that
/// the standard tables drop cost more distance than their bytes save,
/// smooth areas show their DC steps first, and the coarser lowest AC
/// cost nothing by butteraugli and score better by SSIMULACRA. Every step
/// is then 1.05 times coarser, and above quality 80 grows by a further
/// 1.5% a quality point (30% at 100), so that each quality number still
/// looks at least as good as the standard tables and takes fewer bytes.
void TunedTables(int quality, unsigned int luma[64], unsigned int chroma[64]) noexcept;

} // namespace JpegBlocks
