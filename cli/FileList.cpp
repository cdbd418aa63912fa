#include "cli/FileList.h"

#include "platform/FileNameConverter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool ReadFileList(const wxString& path, bool nulSeparated, wxArrayString& names, wxString& error)
{
    const bool standardInput = path == "-";
    std::unique_ptr<std::FILE, FileCloser> opened;
    if (!standardInput)
    {
        opened.reset(std::fopen(path.fn_str(), "rb"));
        if (!opened)
        {
            error.Printf("can't read the list '%s': %s", path, std::strerror(errno));
            return false;
        }
    }
    std::FILE* file = standardInput ? stdin : opened.get();
    std::string bytes;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    if (std::ferror(file))
    {
        error.Printf("can't read the list '%s': %s", path, std::strerror(errno));
        return false;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    std::size_t start = 0;
    while (start < bytes.size())
    {
        std::size_t end = bytes.find(separator, start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start)
            names.Add(wxString(bytes.substr(start, end - start).c_str(), FileNameConverter()));
        start = end + 1;
    }
    return true;
}
