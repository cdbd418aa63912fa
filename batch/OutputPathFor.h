#pragma once

#include <wx/string.h>

/// Where the output of source goes in outputFolder: under the source's own
/// name, with the extension jpg when every output is saved as JPEG.
wxString OutputPathFor(const wxString& source, const wxString& outputFolder, bool saveToJpeg);
