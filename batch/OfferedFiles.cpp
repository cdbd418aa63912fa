#include "batch/OfferedFiles.h"

#include "codecs/ImageFormat.h"
#include "platform/FolderListing.h"

wxArrayString OfferedFiles(const wxString& folder)
{
    wxArrayString paths;
    for (const wxString& path : ListFolderFiles(folder, wxT("*.*")))
        if (ImageFormatOfPath(path))
            paths.Add(path);
    // Plain character-code order, as the names are listed to the user.
    paths.Sort([](const wxString& a, const wxString& b) { return a.compare(b); });
    return paths;
}
