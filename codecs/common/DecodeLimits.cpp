#include "codecs/common/DecodeLimits.h"

#include "platform/PhysicalMemory.h"

#include <wx/intl.h>

#include <atomic>
#include <climits>

namespace
{

// Decoding a picture of up to 16 megapixels from no data at all takes a
// fraction of a second and about 50 MB, no more than any real file of that
// size: the data rule would only change what small truncated files give.
constexpr std::uint64_t kDataRuleMinPixels = std::uint64_t(1) << 24;

// A file cut off early still loads with what it has; one whose data could
// not code even an eighth of its picture is no picture, only a header.
constexpr std::uint64_t kDataShortfall = 8;

// The raster takes 4 bytes a pixel and a real strip at most 32 (four 64-bit
// samples): 16 times the raster leaves room for tiles past the picture's
// edges and for extra samples. Blocks under 64 MiB cost too little to judge.
constexpr std::uint64_t kBlockPerPictureByte = 16;
constexpr std::uint64_t kBlockFloorBytes = std::uint64_t(64) << 20;

std::atomic<std::uint64_t> budgetOverride{0};
std::atomic<std::uint64_t> maxPixelsSet{0};

} // namespace

DecodeLimits::Verdict DecodeLimits::Judge(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t imageBytes, std::uint64_t workBytes)
{
    // Each side fits in 32 bits, so the product cannot wrap.
    if (width > UINT32_MAX || height > UINT32_MAX || width * height > MaxPixels() ||
        imageBytes > static_cast<std::uint64_t>(INT_MAX))
        return Verdict::TooManyPixels;
    const std::uint64_t budget = MemoryBudget();
    if (imageBytes > budget || workBytes > budget - imageBytes)
        return Verdict::TooMuchMemory;
    return Verdict::Fits;
}

std::uint64_t DecodeLimits::MaxPixels()
{
    const std::uint64_t pixels = maxPixelsSet.load();
    return pixels == 0 ? kDefaultMaxPixels : pixels;
}

void DecodeLimits::SetMaxPixels(std::uint64_t pixels)
{
    maxPixelsSet.store(pixels);
}

DecodeLimits::MaxPixelsScope::MaxPixelsScope(std::uint64_t pixels) : m_previous(maxPixelsSet.load())
{
    SetMaxPixels(pixels);
}

DecodeLimits::MaxPixelsScope::~MaxPixelsScope()
{
    SetMaxPixels(m_previous);
}

DecodeLimits::Verdict DecodeLimits::JudgeAncillary(std::uint64_t pixels,
                                                   std::uint64_t ancillaryBytes)
{
    const std::uint64_t asPixels =
        (ancillaryBytes + kAncillaryBytesPerPixel - 1) / kAncillaryBytesPerPixel;
    const std::uint64_t limit = MaxPixels();
    // A picture over the limit on its own is Judge's to refuse, in its words.
    if (pixels > limit)
        return ancillaryBytes > kMaxAncillaryBytes ? Verdict::TooManyPixels : Verdict::Fits;
    if (ancillaryBytes > kMaxAncillaryBytes || asPixels > limit - pixels)
        return Verdict::TooManyPixels;
    return Verdict::Fits;
}

std::uint64_t DecodeLimits::MemoryBudget()
{
    if (const std::uint64_t bytes = budgetOverride.load())
        return bytes;
    const std::uint64_t physical = PhysicalMemoryBytes();
    return physical == 0 ? UINT64_MAX : physical / 2;
}

void DecodeLimits::OverrideMemoryBudget(std::uint64_t bytes)
{
    budgetOverride.store(bytes);
}

bool DecodeLimits::HoldsFarTooLittleData(std::uint64_t pixels, std::uint64_t mostDecodable,
                                         std::uint64_t needed)
{
    return pixels >= kDataRuleMinPixels &&
           SaturatingProduct(mostDecodable, kDataShortfall) < needed;
}

bool DecodeLimits::BlockFarExceedsPicture(std::uint64_t blockBytes, std::uint64_t pictureBytes)
{
    return blockBytes > kBlockFloorBytes &&
           blockBytes > SaturatingProduct(pictureBytes, kBlockPerPictureByte);
}

std::uint64_t DecodeLimits::SaturatingProduct(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

wxString DecodeLimits::Describe(Verdict verdict, const wxString& format, std::uint32_t width,
                                std::uint32_t height)
{
    const auto w = static_cast<unsigned>(width);
    const auto h = static_cast<unsigned>(height);
    switch (verdict)
    {
    case Verdict::TooManyPixels:
        return wxString::Format(_("%s: image of %u x %u pixels is too large."), format, w, h);
    case Verdict::TooMuchMemory:
        return wxString::Format(
            _("%s: image of %u x %u pixels is too large for this computer's memory."), format, w,
            h);
    case Verdict::Fits:
        break;
    }
    return wxString();
}
