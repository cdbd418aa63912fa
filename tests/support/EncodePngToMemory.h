#pragma once

// The one libpng writer of the tests and the fuzz seeds: every PNG they make
// in code goes through here, so that a fixture's bytes depend only on the
// options it names. Toolkit-free, so that the tools outside the test suite
// can link it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// A text chunk for the encoder to write.
struct PngTextChunk
{
    enum class Kind
    {
        Plain,      ///< tEXt
        Compressed, ///< zTXt
        International,
        InternationalCompressed, ///< iTXt, its text compressed
    };
    Kind kind = Kind::Plain;
    std::string keyword;
    std::string text;
    bool afterImage = false;
};

/// A chunk libpng does not know (acTL, fcTL, a private one), written as is.
struct PngRawChunk
{
    std::string type; ///< four letters
    std::string data;
    bool afterImage = false;
};

struct PngEncoding
{
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    /// A PNG_COLOR_TYPE: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA.
    int colourType = 2;
    int bitDepth = 8;
    bool interlaced = false;
    /// Sample channel of the pixel at (x, y), at the bit depth; for a palette
    /// picture the index into palette.
    std::function<std::uint16_t(std::uint32_t x, std::uint32_t y, int channel)> sample;
    std::vector<std::array<std::uint8_t, 3>> palette;
    /// tRNS of a palette picture: the alpha of its first entries.
    std::vector<std::uint8_t> paletteAlpha;
    /// tRNS of a grey (first value) or RGB picture: the transparent colour.
    bool hasColourKey = false;
    std::array<std::uint16_t, 3> colourKey{};
    /// Written as iCCP when not empty; libpng checks it is a whole profile
    /// of the pictures' colour space.
    std::string iccProfile;
    /// Written as eXIf when not empty.
    std::string exif;
    bool exifAfterImage = false;
    std::vector<PngTextChunk> texts;
    std::vector<PngRawChunk> rawChunks;
    int compressionLevel = 6;
};

/// The number of samples per pixel of a PNG colour type.
int PngChannels(int colourType);

/// The picture coded by libpng into memory, one generated row at a time.
/// Options libpng refuses end the process with the library's message.
std::string EncodePngToMemory(const PngEncoding& encoding);

/// A chunk as the file holds it: length, type, data and checksum, for
/// fixtures that libpng would not write (a broken chunk, a huge header).
std::string PngChunkBytes(const std::string& type, const std::string& data);

/// The eight bytes every PNG file starts with.
std::string PngSignature();
