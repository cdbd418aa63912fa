#include "codecs/heif/HeifMetadataItems.h"

#include <cstring>
#include <unordered_map>

namespace
{

// Extents of plain items can only repeat what the file holds; a real file's
// metadata is a small part of it. Four times leaves room for idat tricks of
// honest writers; the floor for small files with a large XMP item.
constexpr std::uint64_t kMetadataPerFileByte = 4;
constexpr std::uint64_t kMetadataFloorBytes = std::uint64_t(64) << 20;
// deflate codes at most 1032 bytes per byte.
constexpr std::uint64_t kDeflateExpansion = 1032;
// The walk's own bounds: boxes looked at on each level, items in iinf and
// iloc.
constexpr unsigned kMaxBoxesPerLevel = 4096;
constexpr std::uint32_t kMaxListedItems = 1u << 20;

class Reader
{
public:
    Reader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Has(std::size_t bytes) const { return m_size - m_at >= bytes; }
    std::size_t At() const { return m_at; }
    std::size_t Left() const { return m_size - m_at; }
    const unsigned char* Here() const { return m_data + m_at; }
    bool Skip(std::uint64_t bytes)
    {
        if (bytes > Left())
            return false;
        m_at += static_cast<std::size_t>(bytes);
        return true;
    }
    // Big-endian, of 0 to 8 bytes; false at the end of the data.
    bool Read(unsigned bytes, std::uint64_t& value)
    {
        if (!Has(bytes))
            return false;
        value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value = value << 8 | m_data[m_at++];
        return true;
    }
    // A NUL-terminated string, skipped; its text is kept in text when given.
    bool SkipString(const char** text = nullptr)
    {
        const void* nul = std::memchr(Here(), 0, Left());
        if (nul == nullptr)
            return false;
        if (text != nullptr)
            *text = reinterpret_cast<const char*>(Here());
        m_at = static_cast<const unsigned char*>(nul) - m_data + 1;
        return true;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

struct Box
{
    char type[4];
    // The content, after the header.
    const unsigned char* data;
    std::size_t size;
};

// The next box of reader, its content within what is left.
bool NextBox(Reader& reader, Box& box)
{
    const std::size_t start = reader.At();
    std::uint64_t size = 0;
    if (!reader.Read(4, size) || !reader.Has(4))
        return false;
    std::memcpy(box.type, reader.Here(), 4);
    reader.Skip(4);
    if (size == 1 && !reader.Read(8, size))
        return false;
    const std::size_t header = reader.At() - start;
    if (size == 0)
        size = header + reader.Left();
    if (size < header || size - header > reader.Left())
        return false;
    box.data = reader.Here();
    box.size = static_cast<std::size_t>(size - header);
    reader.Skip(box.size);
    return true;
}

bool FindBox(const unsigned char* data, std::size_t size, const char* type, Box& found)
{
    Reader reader(data, size);
    Box box;
    for (unsigned count = 0; count < kMaxBoxesPerLevel && NextBox(reader, box); ++count)
        if (std::memcmp(box.type, type, 4) == 0)
        {
            found = box;
            return true;
        }
    return false;
}

bool IsMetadataType(const unsigned char* type)
{
    return std::memcmp(type, "Exif", 4) == 0 || std::memcmp(type, "mime", 4) == 0;
}

// Metadata item IDs of iinf, each with whether its content is encoded.
std::unordered_map<std::uint32_t, bool> MetadataItemsOf(const Box& iinf)
{
    std::unordered_map<std::uint32_t, bool> items;
    Reader reader(iinf.data, iinf.size);
    std::uint64_t version = 0, count = 0;
    if (!reader.Read(1, version) || !reader.Skip(3) || !reader.Read(version == 0 ? 2 : 4, count))
        return items;
    Box infe;
    for (std::uint64_t i = 0; i < count && i < kMaxListedItems && NextBox(reader, infe); ++i)
    {
        if (std::memcmp(infe.type, "infe", 4) != 0)
            continue;
        Reader entry(infe.data, infe.size);
        std::uint64_t entryVersion = 0, id = 0;
        // Versions 0 and 1 name no item type: no metadata item of libheif's.
        if (!entry.Read(1, entryVersion) || entryVersion < 2 || !entry.Skip(3) ||
            !entry.Read(entryVersion == 2 ? 2 : 4, id) || !entry.Skip(2) || !entry.Has(4))
            continue;
        const unsigned char* type = entry.Here();
        if (!IsMetadataType(type))
            continue;
        entry.Skip(4);
        bool encoded = false;
        const char* encoding = nullptr;
        // Name, then for mime its content type and optional encoding.
        if (std::memcmp(type, "mime", 4) == 0 && entry.SkipString() && entry.SkipString() &&
            entry.SkipString(&encoding))
            encoded = encoding[0] != '\0';
        items[static_cast<std::uint32_t>(id)] = encoded;
        // Past the bound the verdict is known.
        if (items.size() > kMaxHeifMetadataItems)
            break;
    }
    return items;
}

void AddExtents(const Box& iloc, const std::unordered_map<std::uint32_t, bool>& metadata,
                std::uint64_t fileBytes, HeifMetadataItems& found)
{
    Reader reader(iloc.data, iloc.size);
    std::uint64_t version = 0, sizes = 0, moreSizes = 0, count = 0;
    if (!reader.Read(1, version) || version > 2 || !reader.Skip(3) || !reader.Read(1, sizes) ||
        !reader.Read(1, moreSizes) || !reader.Read(version < 2 ? 2 : 4, count))
        return;
    const unsigned offsetSize = static_cast<unsigned>(sizes >> 4);
    const unsigned lengthSize = static_cast<unsigned>(sizes & 15);
    const unsigned baseOffsetSize = static_cast<unsigned>(moreSizes >> 4);
    const unsigned indexSize = version == 0 ? 0 : static_cast<unsigned>(moreSizes & 15);
    if (offsetSize > 8 || lengthSize > 8 || baseOffsetSize > 8 || indexSize > 8)
        return;
    for (std::uint64_t i = 0; i < count && i < kMaxListedItems; ++i)
    {
        std::uint64_t id = 0, extents = 0;
        if (!reader.Read(version < 2 ? 2 : 4, id) || (version > 0 && !reader.Skip(2)) ||
            !reader.Skip(2 + baseOffsetSize) || !reader.Read(2, extents))
            return;
        const auto item = metadata.find(static_cast<std::uint32_t>(id));
        for (std::uint64_t e = 0; e < extents; ++e)
        {
            std::uint64_t length = 0;
            if (!reader.Skip(indexSize + offsetSize) || !reader.Read(lengthSize, length))
                return;
            if (item == metadata.end())
                continue;
            // A length of 0 reads to the end of the data.
            if (length == 0)
                length = fileBytes;
            if (item->second)
                length = length > UINT64_MAX / kDeflateExpansion ? UINT64_MAX
                                                                 : length * kDeflateExpansion;
            found.bytes = length > UINT64_MAX - found.bytes ? UINT64_MAX : found.bytes + length;
            if (++found.extents > kMaxHeifMetadataExtents)
                return;
        }
    }
}

} // namespace

HeifMetadataItems MeasureHeifMetadataItems(const unsigned char* data, std::size_t size) noexcept
{
    HeifMetadataItems found;
    try
    {
        Box meta, iinf, iloc;
        if (!FindBox(data, size, "meta", meta))
            return found;
        // meta is a full box: version and flags before its children.
        if (meta.size < 4)
            return found;
        const unsigned char* children = meta.data + 4;
        const std::size_t childrenSize = meta.size - 4;
        if (!FindBox(children, childrenSize, "iinf", iinf))
            return found;
        const std::unordered_map<std::uint32_t, bool> metadata = MetadataItemsOf(iinf);
        found.items = metadata.size();
        if (!metadata.empty() && FindBox(children, childrenSize, "iloc", iloc))
            AddExtents(iloc, metadata, size, found);
    }
    catch (...)
    {
        // Out of memory for the item table: the file is far from one to
        // measure; libheif will say.
    }
    return found;
}

HeifMetadataVerdict JudgeHeifMetadataItems(const HeifMetadataItems& items,
                                           std::uint64_t fileBytes) noexcept
{
    if (items.items > kMaxHeifMetadataItems || items.extents > kMaxHeifMetadataExtents)
        return HeifMetadataVerdict::TooManyParts;
    const std::uint64_t allowed = fileBytes > kMetadataFloorBytes / kMetadataPerFileByte
                                      ? fileBytes * kMetadataPerFileByte
                                      : kMetadataFloorBytes;
    return items.bytes > allowed ? HeifMetadataVerdict::TooManyBytes : HeifMetadataVerdict::Fits;
}
