#include "batch/OfferedFiles.h"

#include "platform/FolderListing.h"

#include <initializer_list>

namespace
{

const std::initializer_list<const char*> WindowPatterns = {"*.jpg", "*.tif"};
const std::initializer_list<const char*> CommandLinePatterns = {"*.jpg", "*.jpeg", "*.tif",
                                                                "*.tiff"};

} // namespace

wxArrayString OfferedFiles(const wxString& folder, FileOffer offer)
{
    wxArrayString paths;
    for (const char* pattern : offer == FileOffer::Window ? WindowPatterns : CommandLinePatterns)
        for (const wxString& path : ListFolderFiles(folder, pattern))
            paths.Add(path);
    // Plain character-code order, as the names are listed to the user.
    paths.Sort([](const wxString& a, const wxString& b) { return a.compare(b); });
    return paths;
}
