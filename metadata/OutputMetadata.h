#pragma once

#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>

#include <string>

/// The metadata blocks one output gets, each already brought up to date.
/// An empty block is not written.
struct OutputMetadata
{
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    /// A serialised XMP packet, written as it is.
    std::string xmpPacket;
    /// A JPEG comment's text.
    std::string comment;
};
