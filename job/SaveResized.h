#pragma once

#include "job/EncodedFile.h"
#include "job/ResizeResult.h"

#include <wx/string.h>

/// Reports what resizing the file logged, then, when it was encoded,
/// writes the source's updated metadata into its bytes (none when the
/// request strips it) and replaces outputPath with them in one step.
/// Returns what became of the file. Run on the thread that owns the log
/// the user reads.
ResizeResult SaveResized(EncodedFile& file, const wxString& outputPath);
