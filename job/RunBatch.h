#pragma once

#include "job/ResizeRequest.h"
#include "job/ResizeResult.h"
#include "resample/StopCheck.h"

#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <vector>

/// One file of a batch: what is read and what is written.
struct BatchFile
{
    wxString source;
    wxString output;
};

/// What the batch needs to know of the caller: every callback is called on
/// the caller's thread.
struct BatchCallbacks
{
    /// The request for the file at index, asked when that file's turn has
    /// come (the window reads its value field then), with the size of the
    /// decoded source (0 x 0 when it could not be decoded, or is not known
    /// yet because a job of the caller's own reads it).
    std::function<ResizeRequest(std::size_t index, int sourceWidth, int sourceHeight)> requestFor;
    /// Asked between blocks of rows; true ends the current file unwritten.
    StopCheck shouldStop;
    /// When true, shouldStop is also asked every few hundredths of a second
    /// while the current file is still being read or decoded, before its
    /// request (a large TIFF is decoded whole first): a yes ends it there,
    /// its load cut short. For a shouldStop that asks the user nothing until
    /// they asked to stop; the window's lets its events run meanwhile.
    bool asksStopWhileLoading = false;
    /// Told each file's result in list order; false ends the run there.
    std::function<bool(std::size_t index, const ResizeResult& result)> fileDone;
};

/// The per-file job that RunBatch calls; ResizeFile's signature.
using BatchFileJob =
    std::function<ResizeResult(const wxString& sourcePath, const wxString& outputPath,
                               const ResizeRequest& request, const StopCheck& shouldStop)>;

/// Resizes files in list order, one result per file handed to fileDone,
/// until the list ends or fileDone says stop. A file the user stopped is
/// reported as Stopped and nothing after it is started.
///
/// With no job given, two files are worked on at once, each on a lane of
/// its own (FileLane): the current one and the next, which is read,
/// decoded, resampled and encoded beside it (unless the current output may
/// be the next source). The requests are asked, and the files written and
/// reported, in list order; the stop is asked before each block of rows of
/// the current file only (and while it loads, when asksStopWhileLoading),
/// and drops the next file, messages and all, its load cut short. What
/// each file's job logged reaches the log when its turn comes. The bytes
/// written are those of ResizeFile.
///
/// Returns how many files were reported.
std::size_t RunBatch(const std::vector<BatchFile>& files, const BatchCallbacks& callbacks,
                     const BatchFileJob& job = {});
