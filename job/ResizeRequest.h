#pragma once

#include "codecs/ImageFormat.h"
#include "codecs/common/DecodeLimits.h"
#include "job/InterpolatorSetting.h"
#include "job/OutputFormat.h"
#include "job/ResizeDimension.h"

#include <wx/string.h>

#include <cstdint>
#include <optional>

/// Everything the user chose that one file's resize needs, apart from the
/// paths. The same request gives the same output bytes from the window, the
/// command line and the benchmark driver.
struct ResizeRequest
{
    int value = 0;
    ResizeDimension dimension = ResizeDimension::Width;
    /// The frame of Box and Fill, as the picture is shown; value is unused
    /// then.
    int frameWidth = 0;
    int frameHeight = 0;
    InterpolatorSetting interpolator = InterpolatorSetting::Normal;
    /// For every lossy output (JPEG, WebP, AVIF, JPEG XL), 0 to 100.
    int quality = 85;
    /// The format the user asked for. The output path already says which
    /// one is written; this tells the job why, for the result's note when
    /// the source's own format could not be kept.
    OutputFormat outputFormat = OutputFormat::Source;
    /// The format the output is written in, decided with its name
    /// (WrittenFormat, as OutputPathFor names it): the batch sets it for
    /// every file. None: the output path's extension says it, for a caller
    /// that names the output itself.
    std::optional<ImageFormat> writtenFormat;
    /// Keep the stored pixels and their Orientation tag; otherwise the
    /// output is turned upright and tagged 1. The size follows the picture
    /// as shown either way.
    bool keepOrientation = false;
    /// Write no Exif, XMP, IPTC or comment; the colour profile stays, as the
    /// pixels need it.
    bool stripMetadata = false;
    /// Write the metadata without the location: Exif's GPS block and XMP's
    /// exif:GPS properties go, everything else stays.
    bool stripLocation = false;
    /// The output's modification and access times are the source's.
    bool keepDates = false;
    /// Above 0: a lossy output is written at the highest quality up to
    /// quality whose file has at most this many bytes (FitFileSize).
    std::int64_t maxBytes = 0;
    /// Decode a JPEG source at 1/2, 1/4 or 1/8 of its size where the engine
    /// is still left a reduction by at least 2 on both axes
    /// (ChooseDraftScale): a large reduction then decodes and resamples far
    /// fewer pixels, at a small loss of sharpness. The target size is the
    /// same, and where no scale qualifies so are the bytes. The window
    /// keeps to the exact path.
    bool draftDecode = false;
    /// The most pixels a source may decode to (DecodeLimits::MaxPixels);
    /// a larger one is refused from its header. The caller that runs the
    /// batch holds it for the decodes (DecodeLimits::MaxPixelsScope).
    std::uint64_t maxPixels = DecodeLimits::kDefaultMaxPixels;
    /// A source the decoder recovered from damage in fails, with nothing
    /// written; otherwise its output is written and the result says so.
    bool refuseDamagedSource = false;
    /// A JPEG output is written by the compact encoder: optimised Huffman
    /// tables and progressive scans, smaller at the same look. Off, every
    /// JPEG is the library's default baseline encoding, as it always was.
    bool compactJpeg = false;
    /// With compactJpeg, one sequential (baseline) scan instead of
    /// progressive ones.
    bool baselineJpeg = false;
};
