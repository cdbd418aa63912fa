#pragma once

#include <wx/string.h>

/// The interpolator the user picks. The values are the "Interpolator
/// settings" radio box's indexes and the numbers stored as
/// "InterpolatorSetting".
enum class InterpolatorSetting
{
    Smoother = 0,
    Normal = 1,
    Sharper = 2,
};

constexpr int InterpolatorSettingCount = 3;

/// The setting's name on the command lines ("smoother", "normal",
/// "sharper"); empty for a number outside the enumeration.
constexpr const char* NameOf(InterpolatorSetting setting)
{
    switch (setting)
    {
    case InterpolatorSetting::Smoother:
        return "smoother";
    case InterpolatorSetting::Normal:
        return "normal";
    case InterpolatorSetting::Sharper:
        return "sharper";
    }
    return "";
}

/// The setting that NameOf calls name, in that case; false, with setting
/// untouched, for any other word.
bool Parse(const wxString& name, InterpolatorSetting& setting);
