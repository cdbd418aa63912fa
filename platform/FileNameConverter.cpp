#include "platform/FileNameConverter.h"

const wxMBConv& FileNameConverter()
{
    return *wxConvFileName;
}

void UseByteExactFileNames()
{
    // Private-use characters stand for the bytes that are not UTF-8 and go
    // back to the same bytes; valid UTF-8 is read as it is.
    static wxMBConvUTF8 byteExact(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    wxConvFileName = &byteExact;
}
