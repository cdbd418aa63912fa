/*
 * Converts each argument to a wide string and keeps a null-terminated list of pointers to them.
 */
#include "platform/FileNameArguments.h"

#include "platform/FileNameConverter.h"

#include <wx/string.h>

FileNameArguments::FileNameArguments(int argc, char* const* argv)
{
    for (int i = 0; i < argc; ++i)
        m_words.push_back(wxString(argv[i], FileNameConverter()).ToStdWstring());
    // The pointers are taken only after m_words stops growing, because growing it could move the
    // strings.
    for (std::wstring& word : m_words)
        m_values.push_back(&word[0]);
    m_values.push_back(nullptr);
}
