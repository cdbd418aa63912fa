#pragma once

#include <cstddef>

/// What the chunk headers of a PNG file say, read before libpng reads it.
struct PNGChunkLayout
{
    /// The bytes up to the first chunk that declares more data than the
    /// file holds after it; the whole file when every chunk fits. libpng
    /// allocates a chunk's declared length before it reads the data, so a
    /// file handed over only this far costs no more than its size.
    std::size_t wholeChunksLength;
    /// The file holds more pictures than the image its IDAT chunks carry:
    /// an animation (acTL) of several frames, or one whose frames do not
    /// include that image.
    bool furtherFrames;
    /// The header says the image is interlaced (Adam7): its rows are final
    /// only after the last pass.
    bool interlaced;
    /// A chunk that may carry the Exif block (eXIf, or a text chunk of a raw
    /// profile) follows the image: the orientation is known only at the end.
    bool exifAfterImage;
};

/// Walks the chunks of a file that starts with the 8-byte signature. A
/// file too short for its first chunk is taken whole: libpng says what is
/// wrong with it.
PNGChunkLayout ScanPNGChunks(const unsigned char* data, std::size_t size) noexcept;
