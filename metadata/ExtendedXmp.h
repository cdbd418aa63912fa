#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// The extended XMP of a JPEG: the APP1 segments that hold, in parts, what
/// did not fit in the main XMP segment, each named by the GUID that the main
/// packet's xmpNote:HasExtendedXMP gives. The metadata library neither reads
/// nor writes them, so they travel as they are.
class ExtendedXmp
{
public:
    /// The extended XMP segments among jpeg's header segments; none for data
    /// that is not a JPEG.
    static ExtendedXmp Find(const unsigned char* jpeg, std::size_t size);

    /// True when a segment is named guid.
    bool Has(const std::string& guid) const;

    /// Inserts the segments named guid, in their order, right after jpeg's
    /// main XMP segment. False, with jpeg unchanged, when jpeg has no main
    /// XMP segment or no segment is named guid.
    bool InsertInto(std::string& jpeg, const std::string& guid) const;

private:
    struct Part
    {
        std::string guid;
        /// The whole segment, its marker included.
        std::string segment;
    };
    std::vector<Part> m_parts;
};
