#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// One marker segment of a JPEG's header, as offsets into its bytes.
struct JpegSegment
{
    unsigned char marker = 0;
    /// Where the segment's 0xFF begins, and where the next begins.
    std::size_t begin = 0;
    std::size_t end = 0;
    /// The bytes after the length field.
    std::size_t payload = 0;

    bool PayloadStartsWith(const unsigned char* data, const std::string& signature) const
    {
        return end - payload >= signature.size() &&
               std::string(reinterpret_cast<const char*>(data) + payload, signature.size()) ==
                   signature;
    }
};

/// The marker segments that carry a length, from the start of a JPEG to its
/// first scan. Empty when data is not a JPEG; a segment that runs past the
/// end ends the list.
std::vector<JpegSegment> JpegHeaderSegments(const unsigned char* data, std::size_t size);
