#pragma once

#include <string>

/// One block of a source's metadata that its output goes without, and why.
struct LeftOutBlock
{
    enum class Kind
    {
        Exif,
        Xmp,
        Iptc,
        Comment,
    };

    Kind kind = Kind::Exif;
    /// The library's words, or what could not be read.
    std::string reason;
};
