/*
 * Sends the compressor's output to a toolkit output stream through a 4096-byte buffer from the
 * per-image pool. AttachJPEGStreamDestination installs the callbacks. The library calls
 * InitDestination when compression starts, EmptyOutputBuffer whenever the buffer is full, and
 * TermDestination at the end to write what is left. A short or failed write raises the library's
 * fatal write error.
 */
#include "codecs/jpeg/JPEGStreamDestination.h"

#include <wx/stream.h>

#include <jerror.h>

namespace
{

constexpr size_t kWriteBufferSize = 4096;

bool WriteAll(JPEGStreamDestination* dest, size_t count) noexcept
{
    wxOutputStream* stream = dest->stream;
    // Success needs both the full count taken and the stream still reporting no error.
    return stream->Write(dest->buffer, count).LastWrite() == count && stream->IsOk();
}

extern "C" void InitDestination(j_compress_ptr cinfo) noexcept
{
    auto* dest = reinterpret_cast<JPEGStreamDestination*>(cinfo->dest);
    dest->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kWriteBufferSize));
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kWriteBufferSize;
}

extern "C" boolean EmptyOutputBuffer(j_compress_ptr cinfo) noexcept
{
    auto* dest = reinterpret_cast<JPEGStreamDestination*>(cinfo->dest);
    // Called only when the buffer is full, so the whole buffer is written whatever free_in_buffer
    // says.
    if (!WriteAll(dest, kWriteBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kWriteBufferSize;
    return TRUE;
}

extern "C" void TermDestination(j_compress_ptr cinfo) noexcept
{
    auto* dest = reinterpret_cast<JPEGStreamDestination*>(cinfo->dest);
    // For example, 1000 bytes still free leaves 3096 to write.
    const size_t used = kWriteBufferSize - dest->pub.free_in_buffer;
    if (used > 0 && !WriteAll(dest, used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

} // namespace

void AttachJPEGStreamDestination(j_compress_ptr cinfo, wxOutputStream* stream) noexcept
{
    // A second attach on the same object reuses the permanent-pool manager instead of allocating
    // again.
    if (cinfo->dest == nullptr)
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JPEGStreamDestination)));
    auto* dest = reinterpret_cast<JPEGStreamDestination*>(cinfo->dest);
    dest->stream = stream;
    // Stays null until InitDestination allocates it for the image.
    dest->buffer = nullptr;
    dest->pub.init_destination = InitDestination;
    dest->pub.empty_output_buffer = EmptyOutputBuffer;
    dest->pub.term_destination = TermDestination;
}
