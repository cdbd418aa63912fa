#include "metadata/ExtendedXmp.h"

#include "metadata/JpegHeaderSegments.h"

namespace
{

constexpr unsigned char kApp1 = 0xE1;
// The signatures end in their NUL byte.
const std::string kMainSignature("http://ns.adobe.com/xap/1.0/", 29);
const std::string kExtensionSignature("http://ns.adobe.com/xmp/extension/", 35);
constexpr std::size_t kGuidLength = 32;

} // namespace

ExtendedXmp ExtendedXmp::Find(const unsigned char* jpeg, std::size_t size)
{
    ExtendedXmp found;
    for (const JpegSegment& segment : JpegHeaderSegments(jpeg, size))
    {
        if (segment.marker != kApp1 || !segment.PayloadStartsWith(jpeg, kExtensionSignature) ||
            segment.end - segment.payload < kExtensionSignature.size() + kGuidLength)
            continue;
        const char* bytes = reinterpret_cast<const char*>(jpeg);
        found.m_parts.push_back(
            {std::string(bytes + segment.payload + kExtensionSignature.size(), kGuidLength),
             std::string(bytes + segment.begin, segment.end - segment.begin)});
    }
    return found;
}

bool ExtendedXmp::Has(const std::string& guid) const
{
    for (const Part& part : m_parts)
        if (part.guid == guid)
            return true;
    return false;
}

bool ExtendedXmp::InsertInto(std::string& jpeg, const std::string& guid) const
{
    std::string inserted;
    for (const Part& part : m_parts)
        if (part.guid == guid)
            inserted += part.segment;
    if (inserted.empty())
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    for (const JpegSegment& segment : JpegHeaderSegments(data, jpeg.size()))
        if (segment.marker == kApp1 && segment.PayloadStartsWith(data, kMainSignature))
        {
            jpeg.insert(segment.end, inserted);
            return true;
        }
    return false;
}
