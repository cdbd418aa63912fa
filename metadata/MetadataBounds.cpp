#include "metadata/MetadataBounds.h"

#include <wx/intl.h>
#include <wx/string.h>

namespace MetadataBounds
{

std::uint64_t CapFor(LeftOutBlock::Kind kind)
{
    switch (kind)
    {
    case LeftOutBlock::Kind::Exif:
        return kExifBytes;
    case LeftOutBlock::Kind::Xmp:
        return kXmpBytes;
    case LeftOutBlock::Kind::Iptc:
        return kIptcBytes;
    case LeftOutBlock::Kind::Comment:
        return kCommentBytes;
    }
    return 0;
}

std::size_t CountXmpNodes(const char* packet, std::size_t size, std::size_t limit)
{
    std::size_t nodes = 0;
    for (std::size_t i = 0; i + 1 < size && nodes <= limit; ++i)
    {
        const char next = packet[i + 1];
        // An element opens ("<name", not "</", "<?" or "<!"), or an
        // attribute takes its value.
        if (packet[i] == '<')
            nodes += next != '/' && next != '?' && next != '!';
        else if (packet[i] == '=')
            nodes += next == '"' || next == '\'';
    }
    return nodes;
}

std::string RefusalReason(LeftOutBlock::Kind kind, std::uint64_t size, const std::string& xmpPacket,
                          std::uint64_t& sumSoFar)
{
    const std::uint64_t cap = CapFor(kind);
    if (size > cap)
        return wxString::Format(_("it holds %llu bytes, more than the %llu kept"),
                                static_cast<unsigned long long>(size),
                                static_cast<unsigned long long>(cap))
            .utf8_string();
    if (kind == LeftOutBlock::Kind::Xmp &&
        CountXmpNodes(xmpPacket.data(), xmpPacket.size(), kXmpNodes) > kXmpNodes)
        return wxString::Format(_("it holds more than %llu properties"),
                                static_cast<unsigned long long>(kXmpNodes))
            .utf8_string();
    if (sumSoFar + size > kTotalBytes)
        return wxString::Format(_("the source's metadata holds more than %llu bytes in all"),
                                static_cast<unsigned long long>(kTotalBytes))
            .utf8_string();
    sumSoFar += size;
    return std::string();
}

namespace
{

void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80)
        out += static_cast<char>(code);
    else if (code < 0x800)
    {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::uint32_t Unit(const unsigned char* at, int width, bool bigEndian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= std::uint32_t(at[bigEndian ? width - 1 - i : i]) << (8 * i);
    return value;
}

/// Converts units of width bytes to UTF-8; false on a lone surrogate or a
/// code past Unicode's end.
bool Convert(const unsigned char* data, std::size_t size, int width, bool bigEndian,
             std::string& out)
{
    out.reserve(size / width);
    for (std::size_t i = 0; i + width <= size; i += width)
    {
        std::uint32_t code = Unit(data + i, width, bigEndian);
        if (width == 2 && code >= 0xD800 && code < 0xDC00)
        {
            if (i + 4 > size)
                return false;
            const std::uint32_t low = Unit(data + i + 2, 2, bigEndian);
            if (low < 0xDC00 || low >= 0xE000)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        else if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
            return false;
        if (code != 0xFEFF || !out.empty())
            AppendUtf8(out, code);
    }
    return true;
}

} // namespace

std::string XmpAsUtf8(const std::string& packet)
{
    const auto* data = reinterpret_cast<const unsigned char*>(packet.data());
    const std::size_t size = packet.size();
    // The first character of a packet is '<' or a byte-order mark: where its
    // zero bytes lie tells the form.
    int width = 1;
    bool bigEndian = false;
    if (size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] != 0 || data[3] != 0))
        width = 4, bigEndian = true;
    else if (size >= 4 && data[2] == 0 && data[3] == 0 && (data[0] != 0 || data[1] != 0))
        width = 4, bigEndian = false;
    else if (size >= 2 && ((data[0] == 0 && data[1] != 0) || (data[0] == 0xFE && data[1] == 0xFF)))
        width = 2, bigEndian = true;
    else if (size >= 2 && ((data[0] != 0 && data[1] == 0) || (data[0] == 0xFF && data[1] == 0xFE)))
        width = 2, bigEndian = false;
    std::string utf8;
    if (width == 1)
        utf8 = packet;
    else if (!Convert(data, size, width, bigEndian, utf8))
        return std::string();
    while (!utf8.empty() && utf8.back() == '\0')
        utf8.pop_back();
    return utf8;
}

} // namespace MetadataBounds
