#pragma once

#include <wx/strconv.h>

/// The converter the toolkit uses for file names. Paths handed to other
/// libraries go through it so that they name the same file the toolkit would
/// open; the locale's converter is left at "C" by the toolkit and fails on
/// any non-ASCII name. Read at each call: the toolkit replaces it while it
/// starts up.
const wxMBConv& FileNameConverter();

/// Makes the toolkit read and write file names as UTF-8 in which any byte
/// that is not valid UTF-8 stands for itself, so that every name on disk
/// survives the round trip through a string (a name from another system's
/// code page is still opened, and named in messages as it is). Called once
/// the toolkit has started, which sets a converter of its own.
void UseByteExactFileNames();
