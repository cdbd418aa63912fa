#pragma once

// The engine's call chain, top to bottom. Only the first three touch the
// toolkit or threads; CResize and FastResize are the toolkit-free core.
//
// ResampleImage (caller's thread), or the per-file job for a source that is
// still being decoded
//   builds one CResize for the image: the weight tables, the fast form's
//   bounds and padded tables, and both workers' scratch sets, so nothing
//   below allocates once the workers run; creates the target image.
// -> ResampleBlocks (caller's thread)
//   blocks of 40 target rows; before each, the caller's stop check (the
//   window's lets its events run and asks the stop question), and, for a
//   source still being decoded, a wait for the rows the block reads; after
//   each, the source rows no later block reads are released and the target
//   rows published to the encoder (BlockPipeline).
// -> BlockWorkers::Run
//   splits each block: worker 1 the first half (rounded down), worker 2 the
//   rest, on two threads kept for the whole image; returns when both are
//   done, and passes on what a band threw.
// -> ResizeBand (worker thread)
//   one worker's half of a block.
// -> CResize::ComputeRows
//   the fast rows the application uses; forwards to
// -> FastResize::ComputeRows
//   per row (FastResize::ComputeRow): the vertical sums of every source
//   column once, then the horizontal sums per target pixel over them, in
//   the highest form the CPU and the weight tables allow:
//   - AVX-512 (with VBMI and VNNI): VerticalPairsAvx512 writes each sum,
//     split into its high and low 16 bits, straight into pair planes that
//     HorizontalPairsAvx512 multiplies two taps at a time;
//   - AVX2: VerticalSumsAvx2 (16-bit weights), one padded plane per
//     channel, HorizontalNarrowAvx2 on sums read back from their 32-bit
//     remainder;
//   - else the portable loops, planes less the row's bias, 32- or 64-bit
//     horizontal sums.
//   Tables whose sums could leave 32 bits even vertically go to the
//   reference instead:
// -> CResize::ResizeRow / CResize::ResizePixel
//   the reference form, one pixel at a time with both passes per pixel in
//   64 bits. The tests hold ComputeRows to it byte for byte.

#include "codecs/qlImage.h"
#include "resample/ResampleBlocks.h"
#include "resample/StopCheck.h"

/// Resamples source to targetWidth x targetHeight with the engine, in blocks
/// of 40 rows split between two worker threads. shouldStop is asked before
/// each block; true ends the work, and the rows not computed stay black.
/// The result carries no ICC profile.
/// (A source still being decoded goes to ResampleBlocks with a
/// BlockPipeline instead, through an engine that reads a ring of rows.)
qlImage ResampleImage(const StopCheck& shouldStop, qlImage source, int targetWidth,
                      int targetHeight, int radius, int kernel, double kernelParameter);
