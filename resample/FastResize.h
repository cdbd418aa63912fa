#pragma once

#include "resample/CResize.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/// The fast form of CResize's filter, byte for byte the same as ResizeRow.
///
/// For each target row it forms the vertical sums of every source column
/// once, then the horizontal sums of the target pixels over them, instead
/// of every horizontal sum again for every target pixel. All sums are exact
/// integers and only the total is shifted, so the order in which they are
/// formed changes no output value as long as nothing overflows: the
/// horizontal sums are 32-bit where the weight tables bound every partial
/// sum below 2^31 and 64-bit otherwise. The AVX2 and AVX-512 horizontal
/// passes instead add in wrapping 32-bit arithmetic where the tables bound
/// every total to a range narrower than 2^32, which the remainder then
/// gives back exactly (see PairPass). Columns past the edges repeat the
/// edge columns, as the reference clamps them.
///
/// The tables of the engine are read-only; each worker number has its own
/// scratch, so two workers may run at the same time on disjoint rows. The
/// constructor allocates everything: computing rows allocates nothing and
/// so cannot throw on a worker thread.
class FastResize
{
public:
    enum class Sums
    {
        Narrow, // 32-bit vertical and horizontal sums
        Wide,   // 32-bit vertical, 64-bit horizontal sums
        // Weights so large that even a vertical sum may need more than 32
        // bits: the reference rows, which sum in 64 bits throughout.
        Reference,
    };

    explicit FastResize(CResize& engine);
    FastResize(const FastResize&) = delete;
    FastResize& operator=(const FastResize&) = delete;

    /// Computes rowCount target rows from firstRow on into first, each next
    /// row stride bytes further, with the scratch of the given worker (1, or
    /// any other number for the second set).
    void ComputeRows(int firstRow, int rowCount, unsigned char* first, std::ptrdiff_t stride,
                     int worker);

    /// The forms a pass may run in, lowest first; each is also a limit on
    /// the instruction sets the rows may use (see LimitSimd).
    enum class Simd
    {
        /// The plain loops, left to the compiler's vectoriser. They are built
        /// twice: for the baseline instruction set (SSE2 on x86-64) and for
        /// AVX2. Under a limit of Portable, or on a CPU without AVX2, only the
        /// baseline build runs; under a higher limit, on a CPU with AVX2, the
        /// AVX2 build runs wherever the tables rule out the hand-written pass.
        Portable,
        /// The hand-written AVX2 passes.
        Avx2,
        /// The hand-written AVX-512 pair passes, with the byte permutes (VBMI)
        /// and the 16-bit dot products (VNNI).
        Avx512,
    };

    Sums SumsUsed() const { return m_sums; }
    /// The form each pass of the rows runs in (for Portable, either build of
    /// the loops).
    Simd VerticalSimd() const { return m_vertical; }
    Simd HorizontalSimd() const { return m_horizontal; }

    /// The highest form engines made from now on may use where the CPU has
    /// it (by default Avx512, so the best the CPU has); a lower one keeps
    /// the passes on that form, so that tests can hold each form to the
    /// reference.
    static void LimitSimd(Simd highest);
    /// The highest form this CPU has.
    static Simd CpuSimd();

    /// The inputs of one row's horizontal pass.
    struct HorizontalPass
    {
        // One plane per channel, planeStride apart, of the vertical sums
        // less bias (which is 0 for the AVX2 pass).
        const std::int32_t* planes;
        std::size_t planeStride;
        // taps weights per target column.
        const std::int32_t* weights;
        int taps;
        const std::int32_t* firstTap;
        const std::int32_t* weightSum;
        int width;
        std::int64_t bias;
        // For the AVX2 pass, over planes without bias: as PairPass::window.
        std::int32_t window;
    };

    /// The inputs of one row's horizontal pass over pair planes: the
    /// vertical sums v of each source column, split as v = 2^kSplitShift
    /// high + low with low in [0, 2^kSplitShift), the low parts in one
    /// plane and the high parts in another. Each plane holds 16-bit words,
    /// for every pair of columns (2q, 2q + 1) and every channel c the two
    /// columns' words side by side: the word of column j, channel c, is at
    /// (j / 2) * 2 channels + 2 c + j % 2.
    struct PairPass
    {
        const std::int16_t* low;
        const std::int16_t* high;
        // Per target column, vectors vectors of 16 pairs of words: lane p
        // channels + c of vector m the weights of the pair of columns
        // firstPair + m (16 / channels) + p, for channel c; 0 outside the
        // column's taps and in the lanes past 16 / channels pairs.
        const std::int16_t* weights;
        int vectors;
        // Per target column, the pair of columns its vectors start at: the
        // first pair of taps of the even column of the two columns 2 i and
        // 2 i + 1, which share the loads of the planes.
        const std::int32_t* firstPair;
        int width;
        // A total t of a pixel lies in [-window 2^s, 2^32 - window 2^s), s
        // the weight shift, so that its 32-bit remainder gives t.
        std::int32_t window;
    };

    /// Where a vertical sum is split for the 16-bit multiplies (see
    /// PairPass).
    static constexpr int kSplitShift = 15;

    /// The shifted and pinned value of one target channel: floor(v / 2^s),
    /// s the weight shift, by an arithmetic shift, then held to a byte, as
    /// the reference's clamp table does.
    static unsigned char ToByte(std::int64_t v)
    {
        v >>= CResize::kWeightShift;
        return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

    /// Columns per step of the vertical pass: the sums of one step stay in
    /// the first-level cache while every tap row is added to them.
    static constexpr std::size_t kColumnChunk = 2048;

private:
    struct Scratch
    {
        // Vertical sums of each target row of a tile, interleaved like the
        // source, one after the other.
        std::vector<std::int32_t> columns;
        // The same sums less the row's bias, one channel at a time, edge
        // columns repeated on both sides so that no tap needs clamping.
        std::vector<std::int32_t> planes;
        // Or, for the pair passes, the sums without bias as pair planes,
        // padded the same way, one pair of planes per row of a tile.
        std::vector<std::int16_t> lowPairs;
        std::vector<std::int16_t> highPairs;
        // The source rows of the taps of each row of a tile, and those of
        // one row moved to a chunk of columns.
        std::vector<const unsigned char*> rows;
        std::vector<const unsigned char*> chunkRows;
        std::vector<int> liveTaps;
    };

    // The passes of one row, chosen by the constructor for the tables, the
    // CPU and the channel count. The plane pipeline uses the first three,
    // the pair pipeline (AVX-512) the last three.
    struct RowPasses
    {
        // Vertical sums of count interleaved columns; live is scratch.
        void (*verticalSums)(const unsigned char* const* rows, const std::int32_t* weights,
                             int taps, std::int32_t* out, std::size_t count,
                             std::vector<int>& live) = nullptr;
        // The vertical sums less bias as padded planes (see Scratch::planes).
        void (*splitPlanes)(const std::int32_t* columns, std::size_t width, std::int32_t bias,
                            std::int32_t* planes, std::size_t padLeft, std::size_t planeLength,
                            std::size_t planeStride) = nullptr;
        void (*horizontalSums)(const HorizontalPass& h, unsigned char* out) = nullptr;
        // Vertical sums of width pixels as pair planes.
        void (*verticalPairs)(const unsigned char* const* rows, const std::int32_t* weights,
                              int taps, std::size_t width, std::int16_t* low, std::int16_t* high,
                              std::vector<int>& live) = nullptr;
        // Repeats the edge columns of pair planes over their padding.
        void (*fillPairEdges)(std::int16_t* low, std::int16_t* high, std::size_t padLeft,
                              std::size_t width, std::size_t planeLength) = nullptr;
        void (*horizontalPairs)(const PairPass& h, unsigned char* out) = nullptr;
    };
    // The rest of row y of a tile once its vertical sums, in the tile's
    // slot, are done.
    using RowPipeline = void (FastResize::*)(int y, int slot, unsigned char* out, Scratch& s);
    struct WeightBounds;

    // The steps of the constructor, in order.
    WeightBounds BuildRowBiases();
    void BuildColumnWeightSums(WeightBounds& bounds);
    void ChooseSums(const WeightBounds& bounds);
    Simd ChooseSimd(const WeightBounds& bounds);
    void BuildFirstTaps();
    void BuildHorizontalWeights();
    void BuildPaddedWeights();
    void BuildPairWeights();
    void ChooseRowPasses(Simd allowed);
    void AllocateScratch();

    // Target rows [y, y + count), count at most m_tileRows, one every
    // stride bytes from out.
    void ComputeTile(int y, int count, unsigned char* out, std::ptrdiff_t stride, Scratch& s);
    // The vertical sums of columns [column, column + columns) of row y into
    // the tile's slot, from the row's tap rows.
    void VerticalChunk(int y, int slot, const unsigned char* const* rows, std::size_t column,
                       std::size_t columns, Scratch& s);
    // Padded planes, horizontal sums over the planes.
    void PlaneRow(int y, int slot, unsigned char* out, Scratch& s);
    // Horizontal sums over the pair planes.
    void PairRow(int y, int slot, unsigned char* out, Scratch& s);

    CResize& m_engine;
    Sums m_sums = Sums::Reference;
    Simd m_vertical = Simd::Portable;
    Simd m_horizontal = Simd::Portable;
    RowPasses m_passes;
    RowPipeline m_rowPipeline = &FastResize::PlaneRow;
    // Target rows whose vertical sums are formed together, a chunk of
    // columns at a time (see ComputeTile): 1 where a row's taps fit the
    // cache anyway.
    int m_tileRows = 1;
    // Words of one row's vertical sums in Scratch::columns, and of one
    // row's pair plane in Scratch::lowPairs and highPairs.
    std::size_t m_columnWords = 0;
    // For the pair passes (AVX-512), their weights and window.
    std::vector<std::int16_t> m_pairWeightsX;
    int m_pairVectors = 0;
    std::vector<std::int32_t> m_firstPair;
    std::int32_t m_window = 0;
    std::size_t m_pairPlaneWords = 0;
    // The weights the plane pipeline's horizontal pass reads, taps per
    // column: the engine's own, or for the AVX2 pass those of
    // m_paddedWeightsX.
    const std::int32_t* m_horizontalWeights = nullptr;
    int m_horizontalTaps = 0;
    // For the AVX2 horizontal pass, the horizontal weights with each column
    // padded by zeros to a multiple of four taps.
    std::vector<std::int32_t> m_paddedWeightsX;
    // Per target row, the bias taken out of its vertical sums: 0 for the
    // AVX2 and AVX-512 horizontal passes, which wrap instead.
    std::vector<std::int64_t> m_bias;
    // Per target column, the sum of its horizontal weights.
    std::vector<std::int32_t> m_weightSum;
    // Per target column, its first tap as an index into a padded plane.
    std::vector<std::int32_t> m_firstTap;
    std::size_t m_padLeft = 0;
    std::size_t m_planeLength = 0;
    // Room between planes for the padded taps to read past the last column.
    std::size_t m_planeStride = 0;
    std::array<Scratch, 2> m_scratch;
};
