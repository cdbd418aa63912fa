#pragma once

#include "resample/BlockPipeline.h"
#include "resample/ResizeBand.h"
#include "resample/StopCheck.h"

#include <boost/function.hpp>
#include <boost/thread/thread.hpp>

#include <functional>

/// What a worker thread runs: ResizeBand's parameters.
using BandFunction = std::function<void(CResize*, unsigned char*, int, int, int, int)>;
/// Starts a thread running work; throws when no thread can be started.
using WorkerStarter = std::function<boost::thread(const boost::function<void()>& work)>;

/// Starts a boost::thread running work.
boost::thread StartWorkerThread(const boost::function<void()>& work);

/// Computes the target rows (width x the engine's bytes per pixel each,
/// packed) in blocks of 40.
/// Before each block shouldStop is asked; true sets the remaining rows to
/// black and ends the work. Returns false after such a stop.
/// Each block is split between two worker threads running band, worker 1
/// taking the first half (rounded down) and worker 2 the rest; both finish
/// a block before the next is begun. The two threads are started (by
/// start) at the first block and kept for the whole image. If a worker
/// cannot be started, a worker already running is joined before the error
/// is passed on. An exception thrown by a band is passed on too, once both
/// workers have finished the block.
///
/// With a pipeline given, each block first waits for the source rows it
/// reads (when they never come, the work ends there, as after a stop);
/// once the block is done, the source rows no later block reads are
/// released and the target rows so far published. At a large reduction
/// (more than about three source rows to a target row) a block does so in
/// steps of fewer rows, each split between the workers as a block is, so
/// that it never needs all of its source rows at once.
///
/// band and start exist so that tests can watch the split and make a start
/// fail; the engine entry passes ResizeBand and StartWorkerThread.
bool ResampleBlocks(const StopCheck& shouldStop, CResize* engine, unsigned char* target, int width,
                    int height, const BandFunction& band = ResizeBand,
                    const WorkerStarter& start = StartWorkerThread,
                    BlockPipeline* pipeline = nullptr);

/// How many source rows a source held as a ring of rows needs for engine's
/// blocks (or their steps, at a large reduction): those of the step that
/// reads the most, and as many again, so that the decoder can work on the
/// next step's rows while the workers compute this one. At most the
/// source's height.
int SourceRowsToHold(const CResize& engine);
