#pragma once

#include "metadata/LeftOutBlock.h"

#include <cstddef>
#include <cstdint>
#include <string>

/// How much metadata a source may bring before a block is left out unread.
/// Every cap lies far above what cameras and editors write (the largest
/// seen: an XMP packet of 70 KB holding about 1,000 elements and
/// attributes, an Exif block of 52 KB, IPTC data of 1 KB, an ICC profile
/// of 1.6 MB), and low enough that reading what passes takes well under a
/// second: the library's XMP parse grows with the square of the properties
/// in one description (5,000 take 0.3 s, 40,000 take 11 s).
namespace MetadataBounds
{
constexpr std::uint64_t kXmpBytes = std::uint64_t(2) << 20;
/// Elements and attributes together, counted in one pass.
constexpr std::size_t kXmpNodes = 5000;
constexpr std::uint64_t kExifBytes = std::uint64_t(1) << 20;
constexpr std::uint64_t kIptcBytes = std::uint64_t(256) << 10;
constexpr std::uint64_t kCommentBytes = std::uint64_t(256) << 10;
/// Exif, XMP, IPTC and comment together (the ICC profile, judged with the
/// pixels, has its own cap: JudgeProfileForPixels).
constexpr std::uint64_t kTotalBytes = std::uint64_t(5) << 19;

/// The cap on one block of kind.
std::uint64_t CapFor(LeftOutBlock::Kind kind);

/// The elements and attributes of an XMP packet in UTF-8, counted up to
/// limit + 1 at most, in time linear in the bytes looked at.
std::size_t CountXmpNodes(const char* packet, std::size_t size, std::size_t limit);

/// Why a block of kind and size, with XMP's nodes counted in xmpPacket
/// (UTF-8, or empty for other kinds), is not read; empty when it may be.
/// sumSoFar holds the bytes of the blocks already let through, and grows by
/// size when this one is.
std::string RefusalReason(LeftOutBlock::Kind kind, std::uint64_t size, const std::string& xmpPacket,
                          std::uint64_t& sumSoFar);

/// An XMP packet as UTF-8, which every container of ours holds: one in
/// UTF-16 or UTF-32 (either byte order, by its byte-order mark or by where
/// its first character's zero bytes lie) is converted, and NUL bytes
/// trailing the packet are cut. Empty when the packet does not convert.
std::string XmpAsUtf8(const std::string& packet);
} // namespace MetadataBounds
