#include "platform/PathIsTaken.h"

#include <sys/stat.h>

bool PathIsTaken(const wxString& path)
{
    struct stat info;
    return ::lstat(path.fn_str(), &info) == 0;
}
