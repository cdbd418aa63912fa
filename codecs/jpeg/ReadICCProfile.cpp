/*
 * Rebuilds an ICC profile split over saved APP2 markers in two passes. The first checks each
 * piece's sequence number against the count shared by all pieces and records each piece's length.
 * The second copies every piece to its offset in one malloc'd block. A gap, a repeat or a
 * disagreeing count gives false.
 */
#include "codecs/jpeg/ReadICCProfile.h"

#include "codecs/jpeg/ICCMarker.h"

#include <cstdlib>
#include <cstring>

namespace
{

bool IsICCMarker(jpeg_saved_marker_ptr marker)
{
    return marker->marker == kICCMarkerCode && marker->data_length >= kICCHeaderLength &&
           std::memcmp(marker->data, kICCIdentifier, sizeof kICCIdentifier) == 0;
}

} // namespace

bool ReadICCProfile(j_decompress_ptr cinfo, unsigned char** profile, unsigned int* length) noexcept
{
    *profile = nullptr;
    *length = 0;

    // Indexed by sequence number, which is one byte, so 255 is the most.
    bool seen[256] = {};
    unsigned int pieceLength[256] = {};
    unsigned int pieceOffset[256] = {};
    int total = 0;

    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
    {
        if (!IsICCMarker(m))
            continue;
        // Byte 12 is this piece's sequence number and byte 13 the number of pieces.
        const int sequence = m->data[12];
        if (total == 0)
            total = m->data[13];
        else if (total != m->data[13])
            return false;
        // A sequence of 0, one above the count or one already seen rejects the whole profile.
        if (sequence < 1 || sequence > total || seen[sequence])
            return false;
        seen[sequence] = true;
        pieceLength[sequence] = m->data_length - kICCHeaderLength;
    }
    if (total == 0)
        return false;

    unsigned long totalLength = 0;
    for (int sequence = 1; sequence <= total; ++sequence)
    {
        if (!seen[sequence])
            return false;
        // Pieces of 100 and 50 bytes get offsets 0 and 100, for a total of 150.
        pieceOffset[sequence] = static_cast<unsigned int>(totalLength);
        totalLength += pieceLength[sequence];
    }
    if (totalLength == 0)
        return false;

    auto* block = static_cast<unsigned char*>(std::malloc(totalLength));
    if (block == nullptr)
        return false;

    // The first pass has checked every sequence, so each copy lands inside block.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
    {
        if (!IsICCMarker(m))
            continue;
        const int sequence = m->data[12];
        std::memcpy(block + pieceOffset[sequence], m->data + kICCHeaderLength,
                    pieceLength[sequence]);
    }
    *profile = block;
    *length = static_cast<unsigned int>(totalLength);
    return true;
}
