#pragma once

#include "codecs/qlImageHandler.h"

#include <cstdio>
#include <jpeglib.h>

class RowProgress;

/// How the compact encoder writes.
struct CompactJpegChoice
{
    /// Progressive scans; otherwise one sequential (SOF0) scan. Huffman
    /// tables are optimised for the picture either way.
    bool progressive = true;
    /// Our own tables for this quality (JpegBlocks::TunedTables) instead of
    /// those the library was set up with.
    bool tunedTables = true;
    int quality = 75;
    /// What is added to an AC coefficient's magnitude, as a fraction of its
    /// step, before the quotient is cut: 0.5 rounds to nearest, as the
    /// library does. Rounding the luma's small values down saves more bytes
    /// than butteraugli sees (on the tuned tables, 0.3 measured 1.4% fewer
    /// bytes at the same distance than 0.42, 8% fewer than 0.5); the
    /// chroma's coarser steps show it, so they round to nearest.
    double lumaRounding = 0.3;
    double chromaRounding = 0.5;
    /// A chroma block whose AC is no more than this many values of 1 or -1
    /// keeps its DC alone (0: every block as quantised). On photographs, 2
    /// measured 0.6% fewer bytes at the same butteraugli distance and the
    /// same SSIMULACRA; the luma's lone values are seen, so they stay.
    int chromaLoneOnes = 2;
};

/// The pixels to encode: 3 bytes a pixel, rows in order. When rowsReady is
/// set, each row is read only once it says the row is final.
struct CompactJpegPixels
{
    const unsigned char* rgb;
    int width;
    int height;
    RowProgress* rowsReady;
};

/// Writes the picture with the library set up as cinfo is (colour space,
/// quantisation tables, density, destination) up to, not including,
/// jpeg_start_compress: the coefficients are computed here and handed over
/// with jpeg_write_coefficients, then the profile is written and the
/// compression finished. Runs within the caller's recovery point: holds no
/// object with a destructor. False when rowsReady ended first.
bool WriteCompactJpeg(j_compress_ptr cinfo, const CompactJpegPixels& pixels,
                      const CompactJpegChoice& choice, const unsigned char* profile,
                      unsigned int profileLength) noexcept;
