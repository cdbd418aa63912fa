#include "job/FitFileSize.h"

#include <utility>

FittedFile FitFileSize(std::string& bytes, int quality, std::int64_t limit, std::int64_t overhead,
                       const EncodeAtQuality& encodeAt)
{
    FittedFile fitted;
    fitted.quality = quality;
    const auto fits = [&](const std::string& encoded)
    { return static_cast<std::int64_t>(encoded.size()) + overhead <= limit; };
    if (fits(bytes) || quality <= kLowestFittingQuality)
    {
        fitted.fits = fits(bytes);
        return fitted;
    }
    // The highest fitting quality lies in [low, high] or is the one in
    // fitting; a failure at the lowest ends the search.
    int low = kLowestFittingQuality, high = quality - 1;
    std::string fitting;
    while (low <= high)
    {
        const int middle = low + (high - low + 1) / 2;
        std::string trial;
        if (!encodeAt(middle, trial))
        {
            fitted.encoded = false;
            return fitted;
        }
        if (fits(trial))
        {
            fitting = std::move(trial);
            fitted.quality = middle;
            low = middle + 1;
        }
        else
        {
            if (middle == kLowestFittingQuality)
            {
                // Nothing fits: the lowest quality's bytes are written.
                bytes = std::move(trial);
                fitted.quality = middle;
                fitted.fits = false;
                return fitted;
            }
            high = middle - 1;
        }
    }
    // The loop ends with a fitting quality found, or returned at the lowest.
    bytes = std::move(fitting);
    return fitted;
}
