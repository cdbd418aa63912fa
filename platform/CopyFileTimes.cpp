/*
 * Copies the access and modification times from one path to another through stat and utimensat,
 * and puts the system's error text in error when either call fails.
 */
#include "platform/CopyFileTimes.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

bool CopyFileTimes(const wxString& from, const wxString& to, wxString& error)
{
    struct stat info;
    if (::stat(from.fn_str(), &info) != 0)
    {
        error = wxString::FromUTF8(std::strerror(errno));
        return false;
    }
    // Access time first, then modification time, the order utimensat expects.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (::utimensat(AT_FDCWD, to.fn_str(), times, 0) != 0)
    {
        error = wxString::FromUTF8(std::strerror(errno));
        return false;
    }
    return true;
}
