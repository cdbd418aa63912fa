#pragma once

#include <wx/string.h>

/// How the user gives the new size. The values are the "New size" radio
/// box's indexes and the numbers stored as "ResizeDimension".
enum class ResizeDimension
{
    Width = 0,
    Height = 1,
    LongerSide = 2,
    ShorterSide = 3,
    Percent = 4,
};

/// How many choices there are; a stored number outside [0, count) is none.
constexpr int ResizeDimensionCount = 5;

/// The mode's name on the command lines ("width", "height", "longer",
/// "shorter", "percent"); empty for a number outside the enumeration.
constexpr const char* NameOf(ResizeDimension dimension)
{
    switch (dimension)
    {
    case ResizeDimension::Width:
        return "width";
    case ResizeDimension::Height:
        return "height";
    case ResizeDimension::LongerSide:
        return "longer";
    case ResizeDimension::ShorterSide:
        return "shorter";
    case ResizeDimension::Percent:
        return "percent";
    }
    return "";
}

/// The mode that NameOf calls name, in that case; false, with dimension
/// untouched, for any other word.
bool Parse(const wxString& name, ResizeDimension& dimension);
