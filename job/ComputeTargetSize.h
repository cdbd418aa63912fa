#pragma once

#include "job/ResizeDimension.h"
#include "job/ResizeRequest.h"

#include <cstdint>

/// Target size of one resize. The sides are 64-bit so that a request beyond
/// what an image can hold is seen as such by the caller instead of wrapping.
struct TargetSize
{
    std::int64_t width = 0;
    std::int64_t height = 0;
};

/// Target size for a sourceWidth x sourceHeight image when the user asked
/// for value along dimension (a number outside the enumeration, as a damaged
/// setting may give, keeps the source size); Box and Fill take value x value
/// as their frame. The dependent side is truncated toward zero, never
/// rounded up.
///
/// Both source sides must be at least 1; the result may be below 1 or
/// beyond the 32-bit range, and the caller decides what to do then.
TargetSize ComputeTargetSize(int sourceWidth, int sourceHeight, int value,
                             ResizeDimension dimension);

/// What one request makes of a source: the size the engine resamples it
/// to, and the part of that which is written, from left x top on. Only
/// Fill keeps less than all of it: its frame, around the centre (an odd
/// remainder leaves its extra pixel on the right or at the bottom).
struct TargetPlan
{
    TargetSize scaled;
    TargetSize kept;
    std::int64_t left = 0;
    std::int64_t top = 0;
};

/// The plan for a sourceWidth x sourceHeight picture, both as shown: Box
/// and Fill use the request's frame, every other mode its value
/// (ComputeTargetSize). Box keeps the largest size inside the frame; Fill
/// scales to the smallest size that covers it, whose truncated side still
/// covers it, and keeps the frame.
TargetPlan PlanTargetSize(int sourceWidth, int sourceHeight, const ResizeRequest& request);

/// The plan on the other axes: the sizes and the offsets swapped.
TargetPlan Transposed(const TargetPlan& plan);

/// The request that gives the source's own size when request would enlarge
/// it on either side; request itself otherwise. A Width request of the
/// source's width keeps the height exactly (H x W / W), through the same
/// pipeline. A Fill that would enlarge keeps its frame's sides only where
/// the source is larger: the source is cropped, not scaled.
ResizeRequest ShrinkOnlyRequest(const ResizeRequest& request, int sourceWidth, int sourceHeight);
