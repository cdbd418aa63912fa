#include "resample/ResampleImage.h"

#include "resample/CResize.h"
#include "resample/ResampleBlocks.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

qlImage ResampleImage(const StopCheck& shouldStop, qlImage source, int targetWidth,
                      int targetHeight, int radius, int kernel, double kernelParameter)
{
    // Nothing to compute, nothing to ask: an image without pixels.
    if (targetWidth <= 0 || targetHeight <= 0)
        return qlImage();
    if (!source.IsOk())
        throw std::invalid_argument("resampling needs a source image");
    // The toolkit sizes its buffer in int.
    if (std::int64_t(targetWidth) * targetHeight * 3 > INT_MAX)
        throw std::length_error("target image too large");

    CResize engine(source.GetWidth(), source.GetHeight(), source.GetData(), targetWidth,
                   targetHeight, radius, kernelParameter, 3, kernel);
    // A target that cannot be created reads as 0 x 0, so no block runs.
    // Every row is either computed or, after a stop, set to black.
    qlImage target;
    qlImage::CreateUninitialised(target, targetWidth, targetHeight);
    if (target.IsOk())
        ResampleBlocks(shouldStop, &engine, target.GetData(), target.GetWidth(),
                       target.GetHeight());
    return target;
}
