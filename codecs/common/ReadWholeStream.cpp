#include "codecs/common/ReadWholeStream.h"

#include <wx/mstream.h>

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

bool ViewWholeStream(wxInputStream& stream, std::vector<std::uint8_t>& storage,
                     const std::uint8_t*& data, std::size_t& size, std::uint64_t maxBytes)
{
    storage.clear();
    if (auto* memory = dynamic_cast<wxMemoryInputStream*>(&stream))
    {
        const wxStreamBuffer* buffer = memory->GetInputStreamBuffer();
        const wxFileOffset at = memory->TellI();
        const std::size_t length = buffer != nullptr ? buffer->GetBufferSize() : 0;
        if (buffer != nullptr && at != wxInvalidOffset && std::size_t(at) <= length &&
            length - std::size_t(at) <= maxBytes)
        {
            data = static_cast<const std::uint8_t*>(buffer->GetBufferStart()) + at;
            size = length - std::size_t(at);
            memory->SeekI(0, wxFromEnd);
            return true;
        }
    }
    if (!ReadWholeStream(stream, storage, maxBytes))
        return false;
    data = storage.data();
    size = storage.size();
    return true;
}
