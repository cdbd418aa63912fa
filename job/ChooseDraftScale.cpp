/*
 * Tries scales 8, 4 and 2 in turn and returns the first whose rounded-up decoded sides stay at
 * least twice the target on both axes, or 1 when none does.
 */
#include "job/ChooseDraftScale.h"

#include <initializer_list>

namespace
{

bool LeavesHalving(std::int64_t side, int scale, std::int64_t target)
{
    // Rounds up: side 6000 at scale 8 decodes to 750, short of 4000 for a target of 2000.
    const std::int64_t decoded = (side + scale - 1) / scale;
    return decoded >= 2 * target;
}

} // namespace

int ChooseDraftScale(int sourceWidth, int sourceHeight, std::int64_t targetWidth,
                     std::int64_t targetHeight)
{
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1)
        return 1;
    for (const int scale : {8, 4, 2})
        if (LeavesHalving(sourceWidth, scale, targetWidth) &&
            LeavesHalving(sourceHeight, scale, targetHeight))
            return scale;
    return 1;
}
