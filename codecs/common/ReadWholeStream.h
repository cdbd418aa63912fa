#pragma once

#include <wx/stream.h>

#include <cstdint>
#include <vector>

/// Reads stream from where it stands to its end, for the libraries that
/// decode from memory. False, with bytes empty, when the stream fails or
/// holds more than maxBytes.
bool ReadWholeStream(wxInputStream& stream, std::vector<std::uint8_t>& bytes,
                     std::uint64_t maxBytes = std::uint64_t(1) << 32);

/// The bytes of stream from where it stands to its end, as ReadWholeStream
/// gives them, but those of a memory stream in place, without a copy:
/// data points into the stream's buffer or into storage, and stays valid as
/// long as both do. The stream is left at its end.
bool ViewWholeStream(wxInputStream& stream, std::vector<std::uint8_t>& storage,
                     const std::uint8_t*& data, std::size_t& size,
                     std::uint64_t maxBytes = std::uint64_t(1) << 32);
