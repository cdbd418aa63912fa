#pragma once

#include <wx/stream.h>

#include <cstdint>
#include <vector>

/// Reads stream from where it stands to its end, for the libraries that
/// decode from memory. False, with bytes empty, when the stream fails or
/// holds more than maxBytes.
bool ReadWholeStream(wxInputStream& stream, std::vector<std::uint8_t>& bytes,
                     std::uint64_t maxBytes = std::uint64_t(1) << 32);
