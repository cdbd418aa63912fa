#include "codecs/common/ReadWholeStream.h"

#include <algorithm>
#include <new>

bool ReadWholeStream(wxInputStream& stream, std::vector<std::uint8_t>& bytes,
                     std::uint64_t maxBytes)
{
    bytes.clear();
    try
    {
        // A memory stream knows its length; a pipe is read in blocks.
        const wxFileOffset length = stream.GetLength();
        const wxFileOffset at = stream.TellI();
        if (length != wxInvalidOffset && at != wxInvalidOffset && length >= at)
        {
            const std::uint64_t left = static_cast<std::uint64_t>(length - at);
            if (left > maxBytes)
                return false;
            bytes.reserve(static_cast<std::size_t>(left));
        }
        std::uint8_t block[65536];
        for (;;)
        {
            const std::size_t read = stream.Read(block, sizeof block).LastRead();
            if (read == 0)
                break;
            if (bytes.size() + read > maxBytes)
            {
                bytes.clear();
                return false;
            }
            bytes.insert(bytes.end(), block, block + read);
        }
        if (stream.GetLastError() != wxSTREAM_NO_ERROR && stream.GetLastError() != wxSTREAM_EOF)
        {
            bytes.clear();
            return false;
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        bytes.clear();
        return false;
    }
}
