#pragma once

#include <wx/chartype.h>

#include <string>
#include <vector>

/// A program's arguments read as file names are (FileNameConverter), in the
/// form the toolkit's command-line parser takes, so that a name that is not
/// UTF-8 still names its file: the parser's own conversion would make
/// another name of it.
class FileNameArguments
{
public:
    FileNameArguments(int argc, char* const* argv);
    FileNameArguments(const FileNameArguments&) = delete;
    FileNameArguments& operator=(const FileNameArguments&) = delete;

    int Count() const { return static_cast<int>(m_words.size()); }
    /// Count() arguments and a null pointer, valid while this lives.
    wxChar** Values() { return m_values.data(); }

private:
    std::vector<std::wstring> m_words;
    std::vector<wxChar*> m_values;
};
