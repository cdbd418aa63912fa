#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

/// Full paths of the files directly inside folder that a handler reads,
/// by their extension in any case (ReadableExtensions), in plain
/// character-code order; none for a folder that cannot be read. The
/// window's file list and a folder named to pixmora-resize both take these.
wxArrayString OfferedFiles(const wxString& folder);
