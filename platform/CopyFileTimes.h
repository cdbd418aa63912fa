#pragma once

#include <wx/string.h>

/// Gives to the modification and access times of from, to the nanosecond
/// where the file system keeps them. A symbolic link at to is followed.
/// Returns false with a short reason in error when either file cannot be
/// reached or the times cannot be set.
bool CopyFileTimes(const wxString& from, const wxString& to, wxString& error);
