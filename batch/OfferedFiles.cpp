#include "batch/OfferedFiles.h"

#include "codecs/ImageFormat.h"
#include "platform/FolderListing.h"

#include <wx/intl.h>

#include <sys/stat.h>

wxString NotRegularKind(const wxString& path)
{
    struct stat info;
    // Through a link, as opening the file would go.
    if (::stat(path.fn_str(), &info) != 0 || S_ISREG(info.st_mode))
        return wxString();
    if (S_ISFIFO(info.st_mode))
        return _("a named pipe");
    if (S_ISSOCK(info.st_mode))
        return _("a socket");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return _("a device");
    return _("not a regular file");
}

wxArrayString OfferedFiles(const wxString& folder, wxArrayString* notRegular)
{
    wxArrayString paths;
    wxArrayString others;
    for (const wxString& path : ListFolderFiles(folder, wxT("*.*")))
    {
        if (!ImageFormatOfPath(path))
            continue;
        if (NotRegularKind(path).empty())
            paths.Add(path);
        else
            others.Add(path);
    }
    // Plain character-code order, as the names are listed to the user.
    const auto order = [](const wxString& a, const wxString& b) { return a.compare(b); };
    paths.Sort(order);
    others.Sort(order);
    if (notRegular != nullptr)
        *notRegular = others;
    return paths;
}
