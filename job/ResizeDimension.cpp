#include "job/ResizeDimension.h"

bool Parse(const wxString& name, ResizeDimension& dimension)
{
    for (int value = 0; value < ResizeDimensionCount; ++value)
    {
        const auto candidate = static_cast<ResizeDimension>(value);
        if (name == NameOf(candidate))
        {
            dimension = candidate;
            return true;
        }
    }
    return false;
}
