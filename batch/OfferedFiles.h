#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

/// Who takes a folder's files: each offers its own extensions.
enum class FileOffer
{
    /// The window's file list: *.jpg and *.tif, in any case.
    Window,
    /// A folder named to pixmora-resize: .jpg, .jpeg, .tif and .tiff, in
    /// any case.
    CommandLine,
};

/// Full paths of the files directly inside folder that offer lists, in
/// plain character-code order; none for a folder that cannot be read.
wxArrayString OfferedFiles(const wxString& folder, FileOffer offer);
