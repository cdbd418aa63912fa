#pragma once

#include "codecs/common/DecodedRows.h"
#include "metadata/SourceMetadata.h"
#include "platform/LogRecorder.h"

#include <wx/string.h>

#include <memory>
#include <vector>

/// What reading a source gave besides its rows, which went to a
/// DecodedRows (its ICC profile with them).
struct LoadedSource
{
    wxString sourcePath;
    /// The source's metadata, or null when the library cannot read it; then
    /// metadataError says so, naming the file.
    std::unique_ptr<SourceMetadata> metadata;
    wxString metadataError;
    /// The file holds more pictures than the one decoded (the first frame
    /// of an animation, the primary image of several).
    bool firstFrameOnly = false;
    /// Not empty when the source could not be read or decoded: the line that
    /// names the file and says why.
    wxString failure;
    /// The errors logged while loading, for the caller to replay when the
    /// file's turn comes.
    std::vector<LogRecorder::Record> log;

    bool IsOk() const { return failure.empty(); }
};

/// Reads the whole file at sourcePath, decodes it into rows and reads its
/// metadata, then ends rows. A picture goes to rows as the handler the
/// registry's probes find gives it (qlImageHandler::LoadRows): one row at a
/// time where the format allows (as many at once as their reader holds),
/// else whole. What loading logs is recorded in the result instead of reaching
/// the log, so this may run on a thread of its own. Once rows are given up
/// (from any thread) it stops within a block of the file or a strip of the
/// picture, and reads no metadata.
LoadedSource LoadSource(const wxString& sourcePath, DecodedRows& rows);
