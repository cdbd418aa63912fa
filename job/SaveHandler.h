#pragma once

#include <wx/image.h>
#include <wx/string.h>

/// The output format's name as the toolkit's save-by-name sees it: the part
/// of path after its last "." (all of path when it has none), lower-cased.
wxString OutputExtension(const wxString& path);

/// True for the names of the JPEG format's extension, "jpg" and "jpeg", in
/// any case.
bool IsJpegExtension(const wxString& extension);

/// The extension of the handler that writes outputPath when it names a
/// format we write, however spelt: "jpg" for photo.jpeg, "tif" for
/// scan.TIFF, "webp" for a.WebP (each handler is registered under one
/// name). Empty for any other name, whose own extension decides.
wxString FormatExtensionFor(const wxString& outputPath);

/// The handler that save-by-name would write with: the first registered
/// handler whose extension equals extension, or nullptr when there is none.
wxImageHandler* FindSaveHandler(const wxString& extension);
