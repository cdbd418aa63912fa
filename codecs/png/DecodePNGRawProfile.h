#pragma once

#include <cstddef>
#include <string>

/// The bytes of a raw profile kept as PNG text ("Raw profile type exif" and
/// the like, as ImageMagick writes them): a line with the profile's name, a
/// line with its length in bytes, then that many bytes in hexadecimal over
/// any number of lines. False, with bytes empty, when text is not of that
/// form or holds fewer bytes than it declares.
bool DecodePNGRawProfile(const char* text, std::size_t length, std::string& bytes);
