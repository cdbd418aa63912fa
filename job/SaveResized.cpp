#include "job/SaveResized.h"

#include "job/DescribeResizeFailure.h"
#include "platform/ReplaceFileContents.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <exception>
#include <new>

namespace
{

ResizeResult Written(EncodedFile& file, const wxString& outputPath)
{
    ResizeResult result = file.result;
    wxString exifWriteError;
    const std::unique_ptr<SourceMetadata>& metadata = file.metadata;
    if (metadata && metadata->HasExif())
    {
        try
        {
            file.bytes =
                metadata->WriteExifInto(file.bytes, static_cast<int>(result.targetWidth),
                                        static_cast<int>(result.targetHeight), file.profile);
        }
        catch (const std::exception& error)
        {
            exifWriteError = wxString::FromUTF8(error.what());
        }
    }

    wxString writeError;
    if (!ReplaceFileContents(outputPath, file.bytes.data(), file.bytes.size(), writeError))
    {
        result.status = ResizeResult::Status::NotWritten;
        result.reason = wxString::Format(_("Can't write file '%s': %s."), outputPath, writeError);
        wxLogError(wxT("%s"), result.reason);
        return result;
    }
    result.status = ResizeResult::Status::Written;
    if (!exifWriteError.empty())
    {
        result.status = ResizeResult::Status::WrittenWithoutExif;
        result.reason = wxString::Format(
            _("The image '%s' was saved, but its metadata could not be written (%s)."), outputPath,
            exifWriteError);
        wxLogError(wxT("%s"), result.reason);
    }
    else if (!metadata)
    {
        result.status = ResizeResult::Status::WrittenWithoutExif;
        result.reason = file.metadataError;
    }
    return result;
}

} // namespace

ResizeResult SaveResized(EncodedFile& file, const wxString& outputPath)
{
    LogRecorder::Replay(file.log);
    file.log.clear();
    if (!file.encoded)
        return file.result;
    try
    {
        return Written(file, outputPath);
    }
    catch (const std::bad_alloc&)
    {
        ResizeResult result = file.result;
        result.status = ResizeResult::Status::NotWritten;
        result.reason = DescribeResizeFailure(file.sourcePath);
        wxLogError(wxT("%s"), result.reason);
        return result;
    }
}
