#pragma once

#include <wx/string.h>

/// True when anything at all is at path: a file, a folder, or a symbolic
/// link, dangling ones too, since writing there replaces what the link
/// names. wxFileExists follows links and calls a dangling one free.
bool PathIsTaken(const wxString& path);
