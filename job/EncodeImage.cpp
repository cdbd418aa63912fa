#include "job/EncodeImage.h"

#include "codecs/qlImageHandler.h"
#include "job/ByteOutputStream.h"
#include "platform/LogRecorder.h"

#include <wx/intl.h>

bool EncodeImage(qlImage& image, wxImageHandler& handler, std::string& bytes, wxString& reason,
                 RowProgress* rowsReady)
{
    LogRecorder capture(wxLOG_Error, LogRecorder::Others::PassOn, LogRecorder::Scope::Thread);
    ByteOutputStream stream;
    bool saved;
    if (qlImageHandler* rowHandler = AsRowHandler(&handler); rowHandler && rowsReady)
    {
        // Our handlers are the registry's only ones of their types: the
        // same call the toolkit's save makes, rows waited for.
        saved = rowHandler->SaveRows(&image, stream, *rowsReady);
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
