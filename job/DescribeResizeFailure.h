#pragma once

#include <wx/string.h>

/// The line that names sourcePath and says why the exception being handled
/// ended its resize: not enough memory for std::bad_alloc, the exception's
/// own words for another std::exception. Call it only inside a catch block;
/// an exception of any other type is thrown on.
wxString DescribeResizeFailure(const wxString& sourcePath);
