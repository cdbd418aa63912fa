#pragma once

#include "codecs/common/DecodedRows.h"
#include "job/EncodedFile.h"
#include "job/ResizeRequest.h"
#include "resample/StopCheck.h"

#include <wx/string.h>

#include <functional>
#include <optional>

/// The request for a source of the given size, as a viewer shows it (its
/// Orientation tag applied; 0 x 0 when it could not be decoded); none gives
/// the file up: nothing more is done for it, and it is reported as Stopped.
using SizedRequest = std::function<std::optional<ResizeRequest>(int sourceWidth, int sourceHeight)>;

/// All of ResizeFile but the writing. The source is read and decoded on a
/// thread of its own, its rows resampled as they come and dropped once no
/// later block reads them; a JPEG output is encoded on a third thread, each
/// row as soon as it is final. The output bytes are those of the plain
/// sequence (decode whole, resample, save by name).
///
/// Nothing is logged: what would be is kept in the result's log, in the
/// order of that sequence, for SaveResized to report when the file's turn
/// comes. So this may run on any thread; requestFor and shouldStop are
/// called on the calling one, shouldStop before each block of rows.
///
/// The source's rows pass through rows, fresh for each call; whoever gives
/// them up, from any thread, cuts the reading and decoding short, and the
/// file ends unwritten (as Stopped once requestFor or shouldStop says so).
EncodedFile ResizeToMemory(const wxString& sourcePath, const wxString& outputPath,
                           const SizedRequest& requestFor, const StopCheck& shouldStop,
                           DecodedRows& rows);
