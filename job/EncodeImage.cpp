#include "job/EncodeImage.h"

#include "codecs/jpeg/qlJPEGHandler.h"
#include "job/ByteOutputStream.h"
#include "platform/LogRecorder.h"

#include <wx/intl.h>

bool EncodeImage(qlImage& image, wxImageHandler& handler, std::string& bytes, wxString& reason,
                 RowProgress* rowsReady)
{
    LogRecorder capture(wxLOG_Error, LogRecorder::Others::PassOn, LogRecorder::Scope::Thread);
    ByteOutputStream stream;
    bool saved;
    if (auto* jpeg = dynamic_cast<qlJPEGHandler*>(&handler); jpeg != nullptr && rowsReady)
    {
        // The JPEG handler is the registry's only one of its type: the same
        // call the toolkit's save makes, rows waited for.
        saved = jpeg->SaveRows(&image, stream, *rowsReady);
    }
    else
    {
        if (rowsReady != nullptr && !rowsReady->WaitForRows(image.GetHeight()))
        {
            reason = _("the image could not be encoded");
            return false;
        }
        saved = image.SaveFile(stream, handler.GetType());
    }
    if (saved && stream.GetLastError() == wxSTREAM_NO_ERROR && stream.GetLength() > 0)
    {
        bytes = stream.TakeBytes();
        return true;
    }
    const wxString errors = capture.JoinedErrors();
    reason = errors.empty() ? wxString(_("the image could not be encoded")) : errors;
    return false;
}
