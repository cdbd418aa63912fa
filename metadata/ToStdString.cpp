/*
 * Narrows wide text with the given converter, giving an empty string when conversion yields
 * nothing.
 */
#include "metadata/ToStdString.h"

std::string ToStdString(const wxString& text, const wxMBConv& converter)
{
    if (text.empty())
        return {};
    const wxScopedCharBuffer narrow = text.mb_str(converter);
    if (!narrow.data() || narrow.length() == 0)
        return {};
    // Built from the buffer's length, so embedded NUL bytes are kept.
    return std::string(narrow.data(), narrow.length());
}
