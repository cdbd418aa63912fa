#include "job/ResizeFile.h"

#include "job/ResizeToMemory.h"
#include "job/SaveResized.h"

ResizeResult ResizeFile(const wxString& sourcePath, const wxString& outputPath,
                        const ResizeRequest& request, const StopCheck& shouldStop)
{
    EncodedFile file;
    {
        DecodedRows rows;
        file = ResizeToMemory(
            sourcePath, outputPath, [&request](int, int) { return request; }, shouldStop, rows);
    }
    return SaveResized(file, outputPath);
}
