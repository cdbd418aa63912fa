#pragma once

#include <wx/string.h>

#include <cstddef>

/// Whether an ICC profile may go into a file with the given pixels.
struct ProfileVerdict
{
    bool keep = false;
    /// Why a profile is not kept, in words for the user; empty when it is
    /// kept or there was none.
    wxString reason;
};

/// The one rule for every output: a profile is written only when its colour
/// space (header bytes 16 to 19) is that of the pixels ("GRAY" for one
/// channel, "RGB " for three) and it is whole (as long as its header says
/// at least, and read by LittleCMS).
ProfileVerdict JudgeProfileForPixels(const unsigned char* profile, std::size_t length,
                                     bool greyscale);
