#include "job/InterpolatorSetting.h"

bool Parse(const wxString& name, InterpolatorSetting& setting)
{
    for (int value = 0; value < InterpolatorSettingCount; ++value)
    {
        const auto candidate = static_cast<InterpolatorSetting>(value);
        if (name == NameOf(candidate))
        {
            setting = candidate;
            return true;
        }
    }
    return false;
}
