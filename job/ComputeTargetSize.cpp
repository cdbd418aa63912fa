#include "job/ComputeTargetSize.h"

#include <algorithm>

namespace
{

TargetSize WidthRule(std::int64_t width, std::int64_t height, std::int64_t value)
{
    return {value, height * value / width};
}

TargetSize HeightRule(std::int64_t width, std::int64_t height, std::int64_t value)
{
    return {width * value / height, value};
}

// The percent factor is the single-precision value nearest to 0.01, exactly
// 5368709 / 2^29, slightly below 0.01: 100 % of 640 lands just under 640 and
// truncates to 639. The product side x value is exact in 64 bits; it is
// split at 2^29 so that multiplying by the numerator cannot overflow.
std::int64_t ScaleByPercent(std::int64_t side, std::int64_t value)
{
    constexpr std::int64_t numerator = 5368709;
    constexpr int shift = 29;
    const std::int64_t product = side * value;
    const std::uint64_t magnitude =
        product < 0 ? 0 - static_cast<std::uint64_t>(product) : static_cast<std::uint64_t>(product);
    const std::uint64_t high = magnitude >> shift;
    const std::uint64_t low = magnitude & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t scaled = high * numerator + ((low * numerator) >> shift);
    return product < 0 ? -static_cast<std::int64_t>(scaled) : static_cast<std::int64_t>(scaled);
}

/// Compared as frameWidth / frameHeight against width / height without
/// division: a frame wider than the picture binds on its height for Box and
/// on its width for Fill.
bool FrameIsWider(std::int64_t width, std::int64_t height, std::int64_t frameWidth,
                  std::int64_t frameHeight)
{
    return frameWidth * height > frameHeight * width;
}

TargetSize FrameRule(std::int64_t width, std::int64_t height, std::int64_t frameWidth,
                     std::int64_t frameHeight, ResizeDimension dimension)
{
    // For Fill a truncated side still covers the frame: its exact value is
    // at least the frame's whole number.
    const bool byWidth = FrameIsWider(width, height, frameWidth, frameHeight) ==
                         (dimension == ResizeDimension::Fill);
    return byWidth ? WidthRule(width, height, frameWidth) : HeightRule(width, height, frameHeight);
}

} // namespace

TargetSize ComputeTargetSize(int sourceWidth, int sourceHeight, int value,
                             ResizeDimension dimension)
{
    const std::int64_t width = sourceWidth;
    const std::int64_t height = sourceHeight;
    switch (dimension)
    {
    case ResizeDimension::Width:
        return WidthRule(width, height, value);
    case ResizeDimension::Height:
        return HeightRule(width, height, value);
    case ResizeDimension::LongerSide:
        return width > height ? WidthRule(width, height, value) : HeightRule(width, height, value);
    case ResizeDimension::ShorterSide:
        return width < height ? WidthRule(width, height, value) : HeightRule(width, height, value);
    case ResizeDimension::Percent:
        return {ScaleByPercent(width, value), ScaleByPercent(height, value)};
    case ResizeDimension::Box:
    case ResizeDimension::Fill:
        return FrameRule(width, height, value, value, dimension);
    }
    return {width, height};
}

TargetPlan PlanTargetSize(int sourceWidth, int sourceHeight, const ResizeRequest& request)
{
    TargetPlan plan;
    if (!TakesFrame(request.dimension))
    {
        plan.scaled =
            ComputeTargetSize(sourceWidth, sourceHeight, request.value, request.dimension);
        plan.kept = plan.scaled;
        return plan;
    }
    plan.scaled = FrameRule(sourceWidth, sourceHeight, request.frameWidth, request.frameHeight,
                            request.dimension);
    plan.kept = plan.scaled;
    if (request.dimension == ResizeDimension::Fill)
    {
        plan.kept = {request.frameWidth, request.frameHeight};
        plan.left = (plan.scaled.width - plan.kept.width) / 2;
        plan.top = (plan.scaled.height - plan.kept.height) / 2;
    }
    return plan;
}

TargetPlan Transposed(const TargetPlan& plan)
{
    TargetPlan turned;
    turned.scaled = {plan.scaled.height, plan.scaled.width};
    turned.kept = {plan.kept.height, plan.kept.width};
    turned.left = plan.top;
    turned.top = plan.left;
    return turned;
}

ResizeRequest ShrinkOnlyRequest(const ResizeRequest& request, int sourceWidth, int sourceHeight)
{
    const TargetSize target = PlanTargetSize(sourceWidth, sourceHeight, request).scaled;
    if (target.width <= sourceWidth && target.height <= sourceHeight)
        return request;
    ResizeRequest ownSize = request;
    if (request.dimension == ResizeDimension::Fill)
    {
        // One side of the smaller frame is the source's own: it covers the
        // frame at scale 1 exactly.
        ownSize.frameWidth = std::min(request.frameWidth, sourceWidth);
        ownSize.frameHeight = std::min(request.frameHeight, sourceHeight);
        return ownSize;
    }
    ownSize.dimension = ResizeDimension::Width;
    ownSize.value = sourceWidth;
    return ownSize;
}
