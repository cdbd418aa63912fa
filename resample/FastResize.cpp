#include "resample/FastResize.h"

#include "resample/CResize.h"
#include "resample/FastResizeAvx2.h"
#include "resample/FastResizeAvx512.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

// The loops below are written for the compiler to vectorise. On x86-64 each
// hot loop is also built for AVX2 and the loader picks that copy on CPUs
// that have it, so the binary still runs on any x86-64. Sanitizer builds
// keep one copy: their run-time is not yet set up when the loader picks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PIXMORA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PIXMORA_SANITIZED 1
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(PIXMORA_SANITIZED)
#define PIXMORA_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PIXMORA_CLONES
#endif
#define PIXMORA_INLINE inline __attribute__((always_inline))

namespace
{

std::atomic<FastResize::Simd> g_simdLimit{FastResize::Simd::Avx512};

constexpr std::int64_t kMaxPixel = 255;
constexpr std::size_t kColumnChunk = FastResize::kColumnChunk;

struct WeightSums
{
    std::int64_t positive = 0;
    std::int64_t negative = 0; // as a magnitude
};

WeightSums SumWeights(const std::int32_t* w, int taps)
{
    WeightSums sums;
    for (int k = 0; k < taps; ++k)
        (w[k] > 0 ? sums.positive : sums.negative) += std::abs(std::int64_t(w[k]));
    return sums;
}

// True when every weight of the count rows row(0) to row(count - 1) of
// taps weights lies in [lowest, INT16_MAX].
template <typename Row> bool FitsShort(int count, int taps, std::int32_t lowest, Row row)
{
    for (int i = 0; i < count; ++i)
        if (!std::all_of(row(i), row(i) + taps,
                         [lowest](std::int32_t w) { return w >= lowest && w <= INT16_MAX; }))
            return false;
    return true;
}

PIXMORA_CLONES void VerticalSums(const unsigned char* const* rows, const std::int32_t* weights,
                                 int taps, std::int32_t* out, std::size_t count)
{
    for (std::size_t begin = 0; begin < count; begin += kColumnChunk)
    {
        const std::size_t n = std::min(kColumnChunk, count - begin);
        std::int32_t* __restrict sums = out + begin;
        bool started = false;
        int i = 0;
        while (i < taps)
        {
            // Zero taps add nothing; pairs of taps halve the passes over the sums.
            if (weights[i] == 0)
            {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < taps && weights[j] == 0)
                ++j;
            const std::int32_t w0 = weights[i];
            const unsigned char* __restrict r0 = rows[i] + begin;
            if (j < taps)
            {
                const std::int32_t w1 = weights[j];
                const unsigned char* __restrict r1 = rows[j] + begin;
                if (started)
                    for (std::size_t s = 0; s < n; ++s)
                        sums[s] += w0 * r0[s] + w1 * r1[s];
                else
                    for (std::size_t s = 0; s < n; ++s)
                        sums[s] = w0 * r0[s] + w1 * r1[s];
                i = j + 1;
            }
            else
            {
                if (started)
                    for (std::size_t s = 0; s < n; ++s)
                        sums[s] += w0 * r0[s];
                else
                    for (std::size_t s = 0; s < n; ++s)
                        sums[s] = w0 * r0[s];
                i = j;
            }
            started = true;
        }
        if (!started)
            std::fill(sums, sums + n, 0);
    }
}

// Splits the interleaved vertical sums into one padded plane per channel,
// taking the row's bias out of each.
template <int Channels>
PIXMORA_INLINE void SplitPlanes(const std::int32_t* columns, std::size_t width, std::int32_t bias,
                                std::int32_t* planes, std::size_t padLeft, std::size_t planeLength,
                                std::size_t planeStride)
{
    for (int c = 0; c < Channels; ++c)
    {
        std::int32_t* __restrict plane = planes + std::size_t(c) * planeStride;
        const std::int32_t* __restrict column = columns + c;
        std::fill(plane, plane + padLeft, column[0] - bias);
        for (std::size_t x = 0; x < width; ++x)
            plane[padLeft + x] = column[x * Channels] - bias;
        std::fill(plane + padLeft + width, plane + planeLength,
                  column[(width - 1) * Channels] - bias);
    }
}

PIXMORA_CLONES void SplitPlanes3(const std::int32_t* columns, std::size_t width, std::int32_t bias,
                                 std::int32_t* planes, std::size_t padLeft, std::size_t planeLength,
                                 std::size_t planeStride)
{
    SplitPlanes<3>(columns, width, bias, planes, padLeft, planeLength, planeStride);
}

PIXMORA_CLONES void SplitPlanes4(const std::int32_t* columns, std::size_t width, std::int32_t bias,
                                 std::int32_t* planes, std::size_t padLeft, std::size_t planeLength,
                                 std::size_t planeStride)
{
    SplitPlanes<4>(columns, width, bias, planes, padLeft, planeLength, planeStride);
}

// The word of column j, channel c, in a pair plane (see FastResize::PairPass).
template <int Channels> PIXMORA_INLINE std::size_t PairWord(std::size_t j, int c)
{
    return j / 2 * 2 * Channels + std::size_t(2 * c) + j % 2;
}

// Repeats the edge columns of pair planes over their padding.
template <int Channels>
void FillPairEdges(std::int16_t* low, std::int16_t* high, std::size_t padLeft, std::size_t width,
                   std::size_t planeLength)
{
    const auto copy = [&](std::size_t from, std::size_t to)
    {
        for (int c = 0; c < Channels; ++c)
        {
            low[PairWord<Channels>(to, c)] = low[PairWord<Channels>(from, c)];
            high[PairWord<Channels>(to, c)] = high[PairWord<Channels>(from, c)];
        }
    };
    for (std::size_t j = 0; j < padLeft; ++j)
        copy(padLeft, j);
    for (std::size_t j = padLeft + width; j < planeLength; ++j)
        copy(padLeft + width - 1, j);
}

using HorizontalPass = FastResize::HorizontalPass;

template <int Channels, typename Sum>
PIXMORA_INLINE void HorizontalSums(const HorizontalPass& h, unsigned char* out)
{
    for (int x = 0; x < h.width; ++x)
    {
        const std::int32_t* __restrict w = h.weights + std::size_t(x) * std::size_t(h.taps);
        const std::int32_t* __restrict p = h.planes + h.firstTap[x];
        Sum a[Channels] = {};
        for (int k = 0; k < h.taps; ++k)
            for (int c = 0; c < Channels; ++c)
                a[c] += Sum(w[k]) * Sum(p[std::size_t(c) * h.planeStride + std::size_t(k)]);
        const std::int64_t restored = h.bias * h.weightSum[x];
        for (int c = 0; c < Channels; ++c)
            out[c] = FastResize::ToByte(std::int64_t(a[c]) + restored);
        out += Channels;
    }
}

PIXMORA_CLONES void HorizontalNarrow3(const HorizontalPass& h, unsigned char* out)
{
    HorizontalSums<3, std::int32_t>(h, out);
}

PIXMORA_CLONES void HorizontalNarrow4(const HorizontalPass& h, unsigned char* out)
{
    HorizontalSums<4, std::int32_t>(h, out);
}

PIXMORA_CLONES void HorizontalWide3(const HorizontalPass& h, unsigned char* out)
{
    HorizontalSums<3, std::int64_t>(h, out);
}

PIXMORA_CLONES void HorizontalWide4(const HorizontalPass& h, unsigned char* out)
{
    HorizontalSums<4, std::int64_t>(h, out);
}

} // namespace

// A vertical sum lies in [-255 Ny, 255 Py], Py and Ny being the sums of the
// positive and of the negative weights of its row (as magnitudes), and so
// does every partial sum of it in any order. Stored less a bias b of about
// 255 (Py - Ny) / 2 it lies within [-B, B], B about 255 (Py + Ny) / 2, and
// every partial horizontal sum over such values within (Px + Nx) B. The
// bias comes back once per pixel, in 64 bits, as b times the sum of the
// pixel's horizontal weights: the total is exactly the reference's.
//
// The AVX2 and AVX-512 horizontal passes need no bias: they add in
// wrapping 32-bit arithmetic, whose result is the total t modulo 2^32, and
// t lies within [-255 (Py Nx + Ny Px), 255 (Py Px + Ny Nx)]. Where that
// range is narrower than 2^32, it is moved by a whole number w of 2^22
// into [0, 2^32), and floor((t + w 2^22) / 2^22) - w, computed on the
// 32-bit remainder as an unsigned number, is floor(t / 2^22) itself.
FastResize::FastResize(CResize& engine) : m_engine(engine)
{
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    m_bias.resize(std::size_t(engine.TargetHeight()));
    std::int64_t vertical = 0;
    std::int64_t biased = 0;
    WeightSums mostY;
    for (int y = 0; y < engine.TargetHeight(); ++y)
    {
        const WeightSums w = SumWeights(engine.WeightsY(y), engine.TapsY());
        const std::int64_t b = kMaxPixel * (w.positive - w.negative) / 2;
        vertical = std::max(vertical, kMaxPixel * std::max(w.positive, w.negative));
        biased = std::max({biased, kMaxPixel * w.positive - b, kMaxPixel * w.negative + b});
        m_bias[std::size_t(y)] = b;
        mostY.positive = std::max(mostY.positive, w.positive);
        mostY.negative = std::max(mostY.negative, w.negative);
    }
    std::int64_t horizontal = 0;
    WeightSums mostX;
    m_weightSum.resize(std::size_t(engine.TargetWidth()));
    for (int x = 0; x < engine.TargetWidth(); ++x)
    {
        const WeightSums w = SumWeights(engine.WeightsX(x), engine.TapsX());
        horizontal = std::max(horizontal, w.positive + w.negative);
        m_weightSum[std::size_t(x)] = static_cast<std::int32_t>(w.positive - w.negative);
        mostX.positive = std::max(mostX.positive, w.positive);
        mostX.negative = std::max(mostX.negative, w.negative);
    }
    // Bounds of at most 2^24 per row keep these products within 64 bits.
    if (vertical > limit || biased > limit)
        m_sums = Sums::Reference;
    else if (horizontal * biased <= limit)
        m_sums = Sums::Narrow;
    else
        m_sums = Sums::Wide;

    const std::int64_t top =
        kMaxPixel * (mostY.positive * mostX.positive + mostY.negative * mostX.negative);
    const std::int64_t bottom =
        kMaxPixel * (mostY.positive * mostX.negative + mostY.negative * mostX.positive);
    const std::int64_t window =
        (bottom + (std::int64_t(1) << CResize::kWeightShift) - 1) >> CResize::kWeightShift;
    const Simd simd = std::min(g_simdLimit.load(), CpuSimd());
    const auto rowY = [&engine](int y) { return engine.WeightsY(y); };
    const auto columnX = [&engine](int x) { return engine.WeightsX(x); };
    const bool shortY = FitsShort(engine.TargetHeight(), engine.TapsY(), INT16_MIN, rowY);
    // The pair passes multiply pairs of 16-bit weights by pairs of 16-bit
    // parts of the sums: no weight may be -2^15, whose product with a high
    // part of -2^15 twice would not fit, and the high parts of the split
    // sums must fit 16 bits.
    const bool windowFits = m_sums != Sums::Reference &&
                            top + (window << CResize::kWeightShift) < (std::int64_t(1) << 32);
    if (windowFits)
        m_window = static_cast<std::int32_t>(window);
    if (simd == Simd::Avx512 && windowFits && shortY &&
        FitsShort(engine.TargetWidth(), engine.TapsX(), -INT16_MAX, columnX) &&
        vertical < (std::int64_t(1) << 30))
        m_vertical = m_horizontal = Simd::Avx512;
    else if (simd >= Simd::Avx2)
    {
        m_vertical = shortY ? Simd::Avx2 : Simd::Portable;
        m_horizontal = windowFits ? Simd::Avx2 : Simd::Portable;
    }

    // Where each column's taps start in a plane padded on both sides by as
    // many repeated edge values as the outermost taps reach, an even number
    // on the left so that the source's pairs of columns stay pairs.
    const std::int64_t sourceWidth = engine.SourceWidth();
    std::int64_t lowest = 0;
    std::int64_t highest = sourceWidth;
    std::vector<std::int64_t> firstX(std::size_t(engine.TargetWidth()));
    for (int x = 0; x < engine.TargetWidth(); ++x)
    {
        firstX[std::size_t(x)] =
            static_cast<std::int64_t>(std::floor(engine.SourceX(x))) - (engine.TapRadiusX() - 1);
        lowest = std::min(lowest, firstX[std::size_t(x)]);
        highest = std::max(highest, firstX[std::size_t(x)] + engine.TapsX());
    }
    lowest -= lowest % 2 != 0 ? 1 : 0;
    if (highest - lowest > limit)
        throw std::length_error("resampling row too wide");
    m_padLeft = std::size_t(-lowest);
    m_planeLength = std::size_t(highest - lowest);
    m_firstTap.resize(firstX.size());
    for (std::size_t x = 0; x < firstX.size(); ++x)
        m_firstTap[x] = static_cast<std::int32_t>(firstX[x] - lowest);
    m_planeStride = m_planeLength;
    if (m_horizontal == Simd::Avx512)
        BuildPairWeights();
    else if (m_horizontal == Simd::Avx2)
    {
        // Zero weights add nothing, so every column may run in whole steps.
        const int taps = engine.TapsX();
        m_paddedTapsX = (taps + 3) / 4 * 4;
        m_paddedWeightsX.resize(std::size_t(engine.TargetWidth()) * std::size_t(m_paddedTapsX));
        for (int x = 0; x < engine.TargetWidth(); ++x)
            std::copy_n(engine.WeightsX(x), taps,
                        &m_paddedWeightsX[std::size_t(x) * std::size_t(m_paddedTapsX)]);
        m_planeStride += std::size_t(m_paddedTapsX - taps);
    }

    // Both scratch sets now, on the caller's thread: the rows run on worker
    // threads, where an allocation failure could not reach the caller.
    if (m_sums == Sums::Reference || engine.TargetWidth() <= 0)
        return;
    const std::size_t channels = std::size_t(engine.BytesPerPixel());
    for (Scratch& s : m_scratch)
    {
        if (m_vertical != Simd::Avx512)
            s.columns.resize(std::size_t(sourceWidth) * channels);
        if (m_horizontal == Simd::Avx512)
        {
            s.lowPairs.resize(m_pairPlaneWords);
            s.highPairs.resize(m_pairPlaneWords);
        }
        else
            s.planes.resize(m_planeStride * channels);
        s.rows.resize(std::size_t(engine.TapsY()));
        // The live taps and the pad of an odd count.
        s.liveTaps.reserve(std::size_t(engine.TapsY()) + 1);
    }
}

// The horizontal pair pass runs two target columns at a time over the
// same vectors of the pair planes, from the first pair of the even column;
// a vector of 16 32-bit lanes holds 16 / channels pairs of taps of every
// channel, lane p channels + c pair p of channel c, and each column has its
// own weights for them, 0 outside its taps and in lanes past the pairs.
void FastResize::BuildPairWeights()
{
    constexpr int lanes = 16;
    const CResize& e = m_engine;
    const int channels = e.BytesPerPixel();
    const int taps = e.TapsX();
    const int pairsPerVector = lanes / channels;
    const int width = e.TargetWidth();
    int pairs = 0;
    m_firstPair.resize(std::size_t(width));
    for (int x = 0; x < width; ++x)
    {
        m_firstPair[std::size_t(x)] = m_firstTap[std::size_t(x & ~1)] / 2;
        pairs = std::max(pairs, (m_firstTap[std::size_t(x)] + taps - 1) / 2 -
                                    m_firstPair[std::size_t(x)] + 1);
    }
    m_pairVectors = (pairs + pairsPerVector - 1) / pairsPerVector;
    const std::size_t vectorWords = std::size_t(2 * lanes);
    m_pairWeightsX.assign(std::size_t(width) * std::size_t(m_pairVectors) * vectorWords, 0);
    std::size_t lastWord = 0;
    for (int x = 0; x < width; ++x)
    {
        const std::int32_t* w = e.WeightsX(x);
        const int firstPair = m_firstPair[std::size_t(x)];
        std::int16_t* to =
            &m_pairWeightsX[std::size_t(x) * std::size_t(m_pairVectors) * vectorWords];
        for (int pair = 0; pair < m_pairVectors * pairsPerVector; ++pair)
            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < 2; ++j)
                {
                    const int k = 2 * (firstPair + pair) + j - m_firstTap[std::size_t(x)];
                    const int lane =
                        pair / pairsPerVector * lanes + pair % pairsPerVector * channels + c;
                    to[2 * lane + j] = static_cast<std::int16_t>(k >= 0 && k < taps ? w[k] : 0);
                }
        // The last vector of the column reads vectorWords words from here.
        const std::size_t lastPair =
            std::size_t(firstPair) + std::size_t((m_pairVectors - 1) * pairsPerVector);
        lastWord = std::max(lastWord, lastPair * 2 * std::size_t(channels) + vectorWords);
    }
    // The vertical pass writes up to 16 pairs past the source's last column.
    const std::size_t written =
        (m_padLeft / 2 + std::size_t(e.SourceWidth()) / 2 + 16) * 2 * std::size_t(channels);
    const std::size_t plane = (m_planeLength + 1) / 2 * 2 * std::size_t(channels);
    m_pairPlaneWords = std::max({lastWord, written, plane});
}

void FastResize::LimitSimd(Simd highest)
{
    g_simdLimit = highest;
}

FastResize::Simd FastResize::CpuSimd()
{
#if PIXMORA_AVX512
    if (CpuHasAvx512())
        return Simd::Avx512;
#endif
#if PIXMORA_AVX2
    if (CpuHasAvx2())
        return Simd::Avx2;
#endif
    return Simd::Portable;
}

void FastResize::ComputeRows(int firstRow, int rowCount, unsigned char* first,
                             std::ptrdiff_t stride, int worker)
{
    if (rowCount <= 0 || m_engine.TargetWidth() <= 0)
        return;
    if (m_sums == Sums::Reference)
    {
        for (int r = 0; r < rowCount; ++r)
            m_engine.ResizeRow(firstRow + r, first + std::ptrdiff_t(r) * stride, worker);
        return;
    }
    Scratch& s = m_scratch[worker == 1 ? 0 : 1];
    for (int r = 0; r < rowCount; ++r)
        ComputeRow(firstRow + r, first + std::ptrdiff_t(r) * stride, s);
}

void FastResize::ComputeRow(int y, unsigned char* out, Scratch& s)
{
    const CResize& e = m_engine;
    const int channels = e.BytesPerPixel();
    const std::size_t sourceWidth = std::size_t(e.SourceWidth());
    const std::size_t rowBytes = sourceWidth * std::size_t(channels);
    const int tapsY = e.TapsY();

    const std::int64_t top =
        static_cast<std::int64_t>(std::floor(e.SourceY(y))) - (e.TapRadiusY() - 1);
    for (int i = 0; i < tapsY; ++i)
    {
        // Rows beyond the top and bottom edges repeat the edge rows.
        s.rows[std::size_t(i)] =
            e.SourceRow(std::clamp<std::int64_t>(top + i, 0, e.SourceHeight() - 1));
    }
#if PIXMORA_AVX512
    if (m_horizontal == Simd::Avx512)
    {
        // Source column 0 is plane column m_padLeft, an even one.
        const std::size_t first = m_padLeft / 2 * 2 * std::size_t(channels);
        std::int16_t* low = s.lowPairs.data();
        std::int16_t* high = s.highPairs.data();
        VerticalPairsAvx512(s.rows.data(), e.WeightsY(y), tapsY, channels, sourceWidth, low + first,
                            high + first, s.liveTaps);
        if (channels == 4)
            FillPairEdges<4>(low, high, m_padLeft, sourceWidth, m_planeLength);
        else
            FillPairEdges<3>(low, high, m_padLeft, sourceWidth, m_planeLength);
        const PairPass h{low,
                         high,
                         m_pairWeightsX.data(),
                         m_pairVectors,
                         m_firstPair.data(),
                         e.TargetWidth(),
                         m_window};
        HorizontalPairsAvx512(h, channels, out);
        return;
    }
#endif

#if PIXMORA_AVX2
    if (m_vertical == Simd::Avx2)
        VerticalSumsAvx2(s.rows.data(), e.WeightsY(y), tapsY, s.columns.data(), rowBytes,
                         s.liveTaps);
    else
#endif
        VerticalSums(s.rows.data(), e.WeightsY(y), tapsY, s.columns.data(), rowBytes);

    // The AVX2 horizontal pass, like the pair passes, needs no bias.
    const std::int64_t bias = m_horizontal == Simd::Avx2 ? 0 : m_bias[std::size_t(y)];
    if (channels == 4)
        SplitPlanes4(s.columns.data(), sourceWidth, static_cast<std::int32_t>(bias),
                     s.planes.data(), m_padLeft, m_planeLength, m_planeStride);
    else
        SplitPlanes3(s.columns.data(), sourceWidth, static_cast<std::int32_t>(bias),
                     s.planes.data(), m_padLeft, m_planeLength, m_planeStride);

#if PIXMORA_AVX2
    if (m_horizontal == Simd::Avx2)
    {
        const HorizontalPass h{
            s.planes.data(),   m_planeStride,      m_paddedWeightsX.data(), m_paddedTapsX,
            m_firstTap.data(), m_weightSum.data(), e.TargetWidth(),         bias,
            m_window};
        HorizontalNarrowAvx2(h, channels, out);
        return;
    }
#endif
    const HorizontalPass h{s.planes.data(),   m_planeStride,      e.WeightsX(0),   e.TapsX(),
                           m_firstTap.data(), m_weightSum.data(), e.TargetWidth(), bias,
                           m_window};
    const bool narrow = m_sums == Sums::Narrow;
    if (channels == 4)
        narrow ? HorizontalNarrow4(h, out) : HorizontalWide4(h, out);
    else
        narrow ? HorizontalNarrow3(h, out) : HorizontalWide3(h, out);
}
