#pragma once

#include <wx/string.h>

#include <cstdint>

/// What the decoders accept of the size a file declares, decided from the
/// header alone, before anything is allocated for the picture.
class DecodeLimits
{
public:
    enum class Verdict
    {
        Fits,
        TooManyPixels, // over MaxPixels, or more than the toolkit's int-sized buffer
        TooMuchMemory, // the decode's buffers would take over half of physical memory
    };

    /// The line that refuses a picture of width x height for verdict,
    /// naming the format ("PNG: image of 60000 x 60000 pixels is too
    /// large."); empty for Fits. Every decoder says it in these words.
    static wxString Describe(Verdict verdict, const wxString& format, std::uint32_t width,
                             std::uint32_t height);

    /// The pixels of one picture accepted unless the user asks for more:
    /// 256 megapixels, far above any camera's photo, far below what a tiny
    /// crafted header can declare (a WebP's 16383 x 16383 canvas is over).
    static constexpr std::uint64_t kDefaultMaxPixels = 256000000;

    /// The pixels of one picture accepted now (kDefaultMaxPixels unless
    /// SetMaxPixels said otherwise). Everything a decode makes counts: an
    /// animation's canvas, and a PNG's decompressed text and profile chunks
    /// at kAncillaryBytesPerPixel bytes a pixel.
    static std::uint64_t MaxPixels();
    /// Sets MaxPixels for every decode of the process; 0 gives back the
    /// default. The window and pixmora-resize set it from their request.
    static void SetMaxPixels(std::uint64_t pixels);

    /// Holds MaxPixels at a value for its life, then puts back the one
    /// before.
    class MaxPixelsScope
    {
    public:
        explicit MaxPixelsScope(std::uint64_t pixels);
        ~MaxPixelsScope();
        MaxPixelsScope(const MaxPixelsScope&) = delete;
        MaxPixelsScope& operator=(const MaxPixelsScope&) = delete;

    private:
        std::uint64_t m_previous;
    };

    /// What a decompressed byte of a PNG's ancillary chunk counts as: the
    /// bytes of an RGBA pixel.
    static constexpr std::uint64_t kAncillaryBytesPerPixel = 4;
    /// The decompressed text and profile chunks of one file are refused
    /// above this on their own, whatever the pixel budget: no real picture's
    /// metadata comes near.
    static constexpr std::uint64_t kMaxAncillaryBytes = std::uint64_t(64) << 20;

    /// Judges bytes of decompressed ancillary chunks beside a picture of
    /// pixels: TooManyPixels when they exceed kMaxAncillaryBytes or, counted
    /// as pixels, take the picture over MaxPixels. A picture over MaxPixels
    /// on its own is left to Judge.
    static Verdict JudgeAncillary(std::uint64_t pixels, std::uint64_t ancillaryBytes);

    /// Judges a picture of width x height whose RGB (or RGBA) buffer takes
    /// imageBytes and whose decode needs workBytes more at the same time.
    static Verdict Judge(std::uint64_t width, std::uint64_t height, std::uint64_t imageBytes,
                         std::uint64_t workBytes);

    /// Half of physical memory; the largest value when the system does not say.
    /// It holds for every decode of the process together (SharedDecodeBudget).
    static std::uint64_t MemoryBudget();
    /// Makes MemoryBudget bytes instead, so that a test can reach it with
    /// small pictures; 0 gives back the machine's own.
    static void OverrideMemoryBudget(std::uint64_t bytes);

    /// True when the data present could make up only a small part of the
    /// picture: mostDecodable, the most that the present data can code at
    /// the best ratio the coding allows, is under an eighth of needed (in
    /// the same unit). A truncated file keeps loading unless it lost nearly
    /// everything; pictures too small to be costly are never judged.
    static bool HoldsFarTooLittleData(std::uint64_t pixels, std::uint64_t mostDecodable,
                                      std::uint64_t needed);

    /// True when the largest block a decoder fills at once (a TIFF strip or
    /// tile, of every plane) takes far more than the decoded picture,
    /// pictureBytes, could: only a header that declares absurd samples or
    /// blocks asks for that. Blocks small in themselves always pass.
    static bool BlockFarExceedsPicture(std::uint64_t blockBytes, std::uint64_t pictureBytes);

    /// a x b, or the largest value when the product does not fit.
    static std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b);
};
