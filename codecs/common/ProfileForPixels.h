#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

/// Whether an ICC profile may go into a file with the given pixels.
struct ProfileVerdict
{
    bool keep = false;
    /// Why a profile is not kept, in words for the user; empty when it is
    /// kept or there was none.
    wxString reason;
};

/// The largest profile kept: the largest a camera or an editor embeds in
/// the photos seen is 1.6 MB; printer profiles with large tables reach a
/// few MB.
constexpr std::uint64_t kMaxProfileBytes = std::uint64_t(4) << 20;

/// The one rule for every output: a profile is written only when it is at
/// most kMaxProfileBytes, its colour space (header bytes 16 to 19) is that
/// of the pixels ("GRAY" for one channel, "RGB " for three), its class is
/// input, display, output or colour space, it is whole (as long as its
/// header says at least) and LittleCMS builds a transform from it to sRGB
/// (which needs the tags its class needs, inside the size it declares).
ProfileVerdict JudgeProfileForPixels(const unsigned char* profile, std::size_t length,
                                     bool greyscale);
