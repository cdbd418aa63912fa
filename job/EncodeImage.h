#pragma once

#include "codecs/common/RowProgress.h"
#include "codecs/qlImage.h"

#include <wx/image.h>
#include <wx/string.h>

#include <string>

/// Encodes image into bytes with handler, as the toolkit's save to a file
/// would write them; the caller has set the image's options (the file name
/// among them, which the XPM handler names its data after). With rowsReady
/// given, one of our handlers encodes each row once rowsReady says it is
/// final (qlImageHandler::SaveRows); any other waits for the whole image.
///
/// Logs nothing at error level: on failure it returns false with reason,
/// the handler's own words or a general one, for the caller to report.
/// Safe on a thread of its own as long as nobody else touches image's
/// toolkit object meanwhile.
bool EncodeImage(qlImage& image, wxImageHandler& handler, std::string& bytes, wxString& reason,
                 RowProgress* rowsReady = nullptr);
