#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

/// Appends the paths listed in path ("-": standard input) to names, one a
/// line or, with nulSeparated, each ended by a NUL as find -print0 writes
/// them. Empty entries are skipped. False with error set when the list
/// cannot be read.
bool ReadFileList(const wxString& path, bool nulSeparated, wxArrayString& names, wxString& error);
