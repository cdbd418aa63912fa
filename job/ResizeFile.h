#pragma once

#include "job/ResizeRequest.h"
#include "job/ResizeResult.h"
#include "resample/StopCheck.h"

#include <wx/string.h>

/// Resizes one file: reads and decodes sourcePath, resamples it to the size
/// the request gives, and writes outputPath in the format its extension
/// names, with the source's ICC profile and updated Exif data.
///
/// The source is decoded on a thread of its own while the engine resamples
/// the rows already decoded, and a JPEG output encoded while later rows are
/// computed (ResizeToMemory); shouldStop is asked on the calling thread,
/// between blocks of rows, and after it said stop nothing is written.
///
/// Every failure is also logged through the toolkit's log at error level
/// with the file's name; the file is then skipped and nothing half-written
/// is left.
ResizeResult ResizeFile(const wxString& sourcePath, const wxString& outputPath,
                        const ResizeRequest& request, const StopCheck& shouldStop = {});
