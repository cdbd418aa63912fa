#include "resample/FastResize.h"

#include "resample/CResize.h"
#include "resample/FastResizeAvx2.h"
#include "resample/FastResizeAvx512.h"
#include "resample/SimdTargets.h"
#include "resample/WithChannels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{

std::atomic<FastResize::Simd> g_simdLimit{FastResize::Simd::Avx512};

constexpr std::int64_t kMaxPixel = 255;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kColumnChunk = FastResize::kColumnChunk;

// A target row's vertical sums read TapsY() whole source rows. At a large
// reduction of a wide picture those are more than the cache holds (120
// rows of 18,000 bytes for 6000 x 4000 to 400 x 266), and each next row,
// which reads most of them again, would find them gone: the sums of a tile
// of rows are formed a chunk of columns at a time instead, every chunk of
// the tile's rows read from memory once.
constexpr std::size_t kTileFromBytes = std::size_t(512) << 10;
constexpr int kTileRows = 8;
// Pixels a chunk, a multiple of the pair pass's steps (10 pixels of 3
// bytes or 8 of 4), so that it cuts no step.
constexpr std::size_t kTileColumns = 640;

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

// The portable loops are written for the compiler to vectorise. Each body
// is inlined into a build for the baseline instruction set (BaselineLoops)
// and, on x86-64, one for AVX2 (Avx2Loops); the constructor picks one.

PIXMORA_INLINE void VerticalSums(const unsigned char* const* rows, const std::int32_t* weights,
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

// The loops' builds for Channels channels, as RowPasses takes them.
template <int Channels> struct BaselineLoops
{
    static void Vertical(const unsigned char* const* rows, const std::int32_t* weights, int taps,
                         std::int32_t* out, std::size_t count, std::vector<int>&)
    {
        VerticalSums(rows, weights, taps, out, count);
    }
    static void Split(const std::int32_t* columns, std::size_t width, std::int32_t bias,
                      std::int32_t* planes, std::size_t padLeft, std::size_t planeLength,
                      std::size_t planeStride)
    {
        SplitPlanes<Channels>(columns, width, bias, planes, padLeft, planeLength, planeStride);
    }
    static void Narrow(const HorizontalPass& h, unsigned char* out)
    {
        HorizontalSums<Channels, std::int32_t>(h, out);
    }
    static void Wide(const HorizontalPass& h, unsigned char* out)
    {
        HorizontalSums<Channels, std::int64_t>(h, out);
    }
};

#if PIXMORA_AVX2
template <int Channels> struct Avx2Loops
{
    PIXMORA_TARGET_AVX2 static void Vertical(const unsigned char* const* rows,
                                             const std::int32_t* weights, int taps,
                                             std::int32_t* out, std::size_t count,
                                             std::vector<int>&)
    {
        VerticalSums(rows, weights, taps, out, count);
    }
    PIXMORA_TARGET_AVX2 static void Split(const std::int32_t* columns, std::size_t width,
                                          std::int32_t bias, std::int32_t* planes,
                                          std::size_t padLeft, std::size_t planeLength,
                                          std::size_t planeStride)
    {
        SplitPlanes<Channels>(columns, width, bias, planes, padLeft, planeLength, planeStride);
    }
    PIXMORA_TARGET_AVX2 static void Narrow(const HorizontalPass& h, unsigned char* out)
    {
        HorizontalSums<Channels, std::int32_t>(h, out);
    }
    PIXMORA_TARGET_AVX2 static void Wide(const HorizontalPass& h, unsigned char* out)
    {
        HorizontalSums<Channels, std::int64_t>(h, out);
    }
};
#endif

// Points the plane pipeline's passes at one build of the loops.
template <typename Loops, typename Passes> void UseLoops(Passes& passes, FastResize::Sums sums)
{
    passes.verticalSums = &Loops::Vertical;
    passes.splitPlanes = &Loops::Split;
    passes.horizontalSums = sums == FastResize::Sums::Narrow ? &Loops::Narrow : &Loops::Wide;
}

} // namespace

// The magnitudes of the weights that bound every sum. Rows of at most
// 2^24 each keep their products within 64 bits.
struct FastResize::WeightBounds
{
    // The largest magnitude of a vertical sum, and of one less its row's
    // bias.
    std::int64_t vertical = 0;
    std::int64_t biased = 0;
    // The largest sum of the magnitudes of a column's weights.
    std::int64_t horizontal = 0;
    // The largest sums of the positive and of the negative weights of a
    // row and of a column.
    WeightSums mostY;
    WeightSums mostX;
};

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
    WeightBounds bounds = BuildRowBiases();
    BuildColumnWeightSums(bounds);
    ChooseSums(bounds);
    const Simd allowed = ChooseSimd(bounds);
    // The wrapping horizontal passes read sums without bias.
    if (m_horizontal != Simd::Portable)
        std::fill(m_bias.begin(), m_bias.end(), 0);
    BuildFirstTaps();
    BuildHorizontalWeights();
    ChooseRowPasses(allowed);
    AllocateScratch();
}

FastResize::WeightBounds FastResize::BuildRowBiases()
{
    const CResize& e = m_engine;
    WeightBounds bounds;
    m_bias.resize(std::size_t(e.TargetHeight()));
    for (int y = 0; y < e.TargetHeight(); ++y)
    {
        const WeightSums w = SumWeights(e.WeightsY(y), e.TapsY());
        const std::int64_t b = kMaxPixel * (w.positive - w.negative) / 2;
        bounds.vertical = std::max(bounds.vertical, kMaxPixel * std::max(w.positive, w.negative));
        bounds.biased =
            std::max({bounds.biased, kMaxPixel * w.positive - b, kMaxPixel * w.negative + b});
        m_bias[std::size_t(y)] = b;
        bounds.mostY.positive = std::max(bounds.mostY.positive, w.positive);
        bounds.mostY.negative = std::max(bounds.mostY.negative, w.negative);
    }
    return bounds;
}

void FastResize::BuildColumnWeightSums(WeightBounds& bounds)
{
    const CResize& e = m_engine;
    m_weightSum.resize(std::size_t(e.TargetWidth()));
    for (int x = 0; x < e.TargetWidth(); ++x)
    {
        const WeightSums w = SumWeights(e.WeightsX(x), e.TapsX());
        bounds.horizontal = std::max(bounds.horizontal, w.positive + w.negative);
        m_weightSum[std::size_t(x)] = static_cast<std::int32_t>(w.positive - w.negative);
        bounds.mostX.positive = std::max(bounds.mostX.positive, w.positive);
        bounds.mostX.negative = std::max(bounds.mostX.negative, w.negative);
    }
}

void FastResize::ChooseSums(const WeightBounds& bounds)
{
    if (bounds.vertical > kInt32Max || bounds.biased > kInt32Max)
        m_sums = Sums::Reference;
    else if (bounds.horizontal * bounds.biased <= kInt32Max)
        m_sums = Sums::Narrow;
    else
        m_sums = Sums::Wide;
}

// Chooses the form of each pass and the window of the wrapping passes, and
// returns the highest form the limit and the CPU allow, which also says
// which build of the loops may run.
FastResize::Simd FastResize::ChooseSimd(const WeightBounds& bounds)
{
    const CResize& e = m_engine;
    const WeightSums& x = bounds.mostX;
    const WeightSums& y = bounds.mostY;
    const std::int64_t top = kMaxPixel * (y.positive * x.positive + y.negative * x.negative);
    const std::int64_t bottom = kMaxPixel * (y.positive * x.negative + y.negative * x.positive);
    const std::int64_t window =
        (bottom + (std::int64_t(1) << CResize::kWeightShift) - 1) >> CResize::kWeightShift;
    const Simd allowed = std::min(g_simdLimit.load(), CpuSimd());
    const auto rowY = [&e](int row) { return e.WeightsY(row); };
    const auto columnX = [&e](int column) { return e.WeightsX(column); };
    const bool shortY = FitsShort(e.TargetHeight(), e.TapsY(), INT16_MIN, rowY);
    // The pair passes multiply pairs of 16-bit weights by pairs of 16-bit
    // parts of the sums: no weight may be -2^15, whose product with a high
    // part of -2^15 twice would not fit, and the high parts of the split
    // sums must fit 16 bits.
    const bool windowFits = m_sums != Sums::Reference &&
                            top + (window << CResize::kWeightShift) < (std::int64_t(1) << 32);
    if (windowFits)
        m_window = static_cast<std::int32_t>(window);
    if (allowed == Simd::Avx512 && windowFits && shortY &&
        FitsShort(e.TargetWidth(), e.TapsX(), -INT16_MAX, columnX) &&
        bounds.vertical < (std::int64_t(1) << 30))
        m_vertical = m_horizontal = Simd::Avx512;
    else if (allowed >= Simd::Avx2)
    {
        m_vertical = shortY ? Simd::Avx2 : Simd::Portable;
        m_horizontal = windowFits ? Simd::Avx2 : Simd::Portable;
    }
    return allowed;
}

// Where each column's taps start in a plane padded on both sides by as
// many repeated edge values as the outermost taps reach, an even number
// on the left so that the source's pairs of columns stay pairs.
void FastResize::BuildFirstTaps()
{
    const CResize& e = m_engine;
    std::int64_t lowest = 0;
    std::int64_t highest = e.SourceWidth();
    for (int x = 0; x < e.TargetWidth(); ++x)
    {
        lowest = std::min(lowest, e.FirstTapX(x));
        highest = std::max(highest, e.FirstTapX(x) + e.TapsX());
    }
    lowest -= lowest % 2 != 0 ? 1 : 0;
    if (highest - lowest > kInt32Max)
        throw std::length_error("resampling row too wide");
    m_padLeft = std::size_t(-lowest);
    m_planeLength = std::size_t(highest - lowest);
    m_planeStride = m_planeLength;
    m_firstTap.resize(std::size_t(e.TargetWidth()));
    for (int x = 0; x < e.TargetWidth(); ++x)
        m_firstTap[std::size_t(x)] = static_cast<std::int32_t>(e.FirstTapX(x) - lowest);
}

void FastResize::BuildHorizontalWeights()
{
    if (m_horizontal == Simd::Avx512)
        BuildPairWeights();
    else if (m_horizontal == Simd::Avx2)
        BuildPaddedWeights();
    else if (m_engine.TargetWidth() > 0)
    {
        m_horizontalWeights = m_engine.WeightsX(0);
        m_horizontalTaps = m_engine.TapsX();
    }
}

// Zero weights add nothing, so every column of the AVX2 pass may run in
// whole steps.
void FastResize::BuildPaddedWeights()
{
    const CResize& e = m_engine;
    const int taps = e.TapsX();
    m_horizontalTaps = (taps + 3) / 4 * 4;
    m_paddedWeightsX.resize(std::size_t(e.TargetWidth()) * std::size_t(m_horizontalTaps));
    for (int x = 0; x < e.TargetWidth(); ++x)
        std::copy_n(e.WeightsX(x), taps,
                    &m_paddedWeightsX[std::size_t(x) * std::size_t(m_horizontalTaps)]);
    m_horizontalWeights = m_paddedWeightsX.data();
    m_planeStride += std::size_t(m_horizontalTaps - taps);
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

void FastResize::ChooseRowPasses(Simd allowed)
{
    WithChannels(m_engine.BytesPerPixel(),
                 [&](auto channels)
                 {
                     constexpr int kChannels = decltype(channels)::value;
                     UseLoops<BaselineLoops<kChannels>>(m_passes, m_sums);
#if PIXMORA_AVX2
                     if (allowed >= Simd::Avx2)
                         UseLoops<Avx2Loops<kChannels>>(m_passes, m_sums);
                     if (m_vertical == Simd::Avx2)
                         m_passes.verticalSums = &VerticalSumsAvx2;
                     if (m_horizontal == Simd::Avx2)
                         m_passes.horizontalSums = &HorizontalNarrowAvx2<kChannels>;
#endif
#if PIXMORA_AVX512
                     if (m_horizontal == Simd::Avx512)
                     {
                         m_passes.verticalPairs = &VerticalPairsAvx512<kChannels>;
                         m_passes.fillPairEdges = &FillPairEdges<kChannels>;
                         m_passes.horizontalPairs = &HorizontalPairsAvx512<kChannels>;
                     }
#endif
                 });
    m_rowPipeline = m_horizontal == Simd::Avx512 ? &FastResize::PairRow : &FastResize::PlaneRow;
}

// Both scratch sets now, on the caller's thread: the rows run on worker
// threads, where an allocation failure could not reach the caller.
void FastResize::AllocateScratch()
{
    const CResize& e = m_engine;
    if (m_sums == Sums::Reference || e.TargetWidth() <= 0)
        return;
    const std::size_t channels = std::size_t(e.BytesPerPixel());
    const std::size_t rowBytes = std::size_t(e.SourceWidth()) * channels;
    if (std::size_t(e.TapsY()) * rowBytes > kTileFromBytes)
        m_tileRows = kTileRows;
    const std::size_t tile = std::size_t(m_tileRows);
    m_columnWords = m_horizontal == Simd::Avx512 ? m_pairPlaneWords : rowBytes;
    for (Scratch& s : m_scratch)
    {
        if (m_vertical != Simd::Avx512)
            s.columns.resize(tile * m_columnWords);
        if (m_horizontal == Simd::Avx512)
        {
            s.lowPairs.resize(tile * m_columnWords);
            s.highPairs.resize(tile * m_columnWords);
        }
        else
            s.planes.resize(m_planeStride * channels);
        s.rows.resize(tile * std::size_t(e.TapsY()));
        s.chunkRows.resize(std::size_t(e.TapsY()));
        // The live taps and the pad of an odd count.
        s.liveTaps.reserve(std::size_t(e.TapsY()) + 1);
    }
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
    for (int r = 0; r < rowCount; r += m_tileRows)
        ComputeTile(firstRow + r, std::min(m_tileRows, rowCount - r),
                    first + std::ptrdiff_t(r) * stride, stride, s);
}

void FastResize::ComputeTile(int y, int count, unsigned char* out, std::ptrdiff_t stride,
                             Scratch& s)
{
    const CResize& e = m_engine;
    const std::size_t taps = std::size_t(e.TapsY());
    for (int slot = 0; slot < count; ++slot)
    {
        const std::int64_t top = e.FirstTapY(y + slot);
        for (std::size_t i = 0; i < taps; ++i)
        {
            // Rows beyond the top and bottom edges repeat the edge rows.
            s.rows[std::size_t(slot) * taps + i] = e.SourceRow(
                std::clamp<std::int64_t>(top + std::int64_t(i), 0, e.SourceHeight() - 1));
        }
    }
    // A row alone is summed whole.
    const std::size_t width = std::size_t(e.SourceWidth());
    const std::size_t chunk = count > 1 ? kTileColumns : width;
    for (std::size_t column = 0; column < width; column += chunk)
        for (int slot = 0; slot < count; ++slot)
            VerticalChunk(y + slot, slot, &s.rows[std::size_t(slot) * taps], column,
                          std::min(chunk, width - column), s);
    for (int slot = 0; slot < count; ++slot)
        (this->*m_rowPipeline)(y + slot, slot, out + std::ptrdiff_t(slot) * stride, s);
}

void FastResize::VerticalChunk(int y, int slot, const unsigned char* const* rows,
                               std::size_t column, std::size_t columns, Scratch& s)
{
    const CResize& e = m_engine;
    const std::size_t channels = std::size_t(e.BytesPerPixel());
    const std::size_t offset = column * channels;
    if (column > 0)
    {
        for (int i = 0; i < e.TapsY(); ++i)
            s.chunkRows[std::size_t(i)] = rows[i] + offset;
        rows = s.chunkRows.data();
    }
    const std::size_t slotStart = std::size_t(slot) * m_columnWords;
    if (m_horizontal == Simd::Avx512)
    {
        // Source column 0 is plane column m_padLeft, an even one, and a
        // chunk starts at an even column: its words are offset further on.
        const std::size_t first = slotStart + m_padLeft / 2 * 2 * channels + offset;
        m_passes.verticalPairs(rows, e.WeightsY(y), e.TapsY(), columns, s.lowPairs.data() + first,
                               s.highPairs.data() + first, s.liveTaps);
    }
    else
        m_passes.verticalSums(rows, e.WeightsY(y), e.TapsY(), s.columns.data() + slotStart + offset,
                              columns * channels, s.liveTaps);
}

void FastResize::PlaneRow(int y, int slot, unsigned char* out, Scratch& s)
{
    const CResize& e = m_engine;
    const std::size_t sourceWidth = std::size_t(e.SourceWidth());
    const std::int64_t bias = m_bias[std::size_t(y)];
    m_passes.splitPlanes(s.columns.data() + std::size_t(slot) * m_columnWords, sourceWidth,
                         static_cast<std::int32_t>(bias), s.planes.data(), m_padLeft, m_planeLength,
                         m_planeStride);
    const HorizontalPass h{
        s.planes.data(),   m_planeStride,      m_horizontalWeights, m_horizontalTaps,
        m_firstTap.data(), m_weightSum.data(), e.TargetWidth(),     bias,
        m_window};
    m_passes.horizontalSums(h, out);
}

void FastResize::PairRow(int, int slot, unsigned char* out, Scratch& s)
{
    const CResize& e = m_engine;
    std::int16_t* low = s.lowPairs.data() + std::size_t(slot) * m_columnWords;
    std::int16_t* high = s.highPairs.data() + std::size_t(slot) * m_columnWords;
    m_passes.fillPairEdges(low, high, m_padLeft, std::size_t(e.SourceWidth()), m_planeLength);
    const PairPass h{
        low,     high, m_pairWeightsX.data(), m_pairVectors, m_firstPair.data(), e.TargetWidth(),
        m_window};
    m_passes.horizontalPairs(h, out);
}
