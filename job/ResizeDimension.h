#pragma once

#include <wx/string.h>

/// How the user gives the new size. The values are the "New size" radio
/// box's indexes and the numbers stored as "ResizeDimension"; Box and Fill,
/// which take a width and a height, come after the radio box's choices.
enum class ResizeDimension
{
    Width = 0,
    Height = 1,
    LongerSide = 2,
    ShorterSide = 3,
    Percent = 4,
    /// The largest size inside a frame, the aspect kept.
    Box = 5,
    /// Scaled to cover a frame, then cropped to it around the centre.
    Fill = 6,
};

/// How many choices there are; a stored number outside [0, count) is none.
constexpr int ResizeDimensionCount = 7;
/// The choices that take one number (the radio box's): [0, count).
constexpr int SingleValueDimensionCount = 5;

/// True for the choices that take a frame, width x height.
constexpr bool TakesFrame(ResizeDimension dimension)
{
    return dimension == ResizeDimension::Box || dimension == ResizeDimension::Fill;
}

/// The mode's name on the command lines ("width", "height", "longer",
/// "shorter", "percent", "box", "fill"); empty for a number outside the enumeration.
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
    case ResizeDimension::Box:
        return "box";
    case ResizeDimension::Fill:
        return "fill";
    }
    return "";
}

/// The mode that NameOf calls name, in that case; false, with dimension
/// untouched, for any other word.
bool Parse(const wxString& name, ResizeDimension& dimension);
