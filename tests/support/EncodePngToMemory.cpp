/*
 * Builds PNG files in memory with libpng for tests. EncodePngToMemory sets the header, palette,
 * transparency, ICC profile, eXIf, text and raw chunks, then writes the rows sample by sample from
 * encoding.sample, and a write callback appends every output byte to one string. Chunks marked to
 * come after the image are set only after png_write_image, so png_write_end places them after the
 * image data. WriteStruct owns the libpng write and info structs for one call. PngChunkBytes and
 * PngSignature give hand-built chunk bytes and the file signature, so callers can assemble files
 * without libpng.
 */
#include "tests/support/EncodePngToMemory.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

namespace
{

// libpng's default error handler ends the process, as no recovery point is
// set: a fixture the library refuses is a fault of the test, not a case to
// go on from.
class WriteStruct
{
public:
    // m_png is declared before m_info, so it is created first and the info struct can be made from
    // it; reordering the fields would pass an uninitialised pointer.
    WriteStruct()
        : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)),
          m_info(png_create_info_struct(m_png))
    {
    }
    // Frees both structs together on every way out of EncodePngToMemory, including an early
    // return.
    ~WriteStruct() { png_destroy_write_struct(&m_png, &m_info); }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;

    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
};

// png_get_io_ptr gives back the string registered with png_set_write_fn. An exception must not
// cross libpng's C frames, so a failing append ends the process instead of unwinding.
extern "C" void AppendPngToString(png_structp png, png_bytep data, std::size_t length) noexcept
{
    try
    {
        static_cast<std::string*>(png_get_io_ptr(png))
            ->append(reinterpret_cast<char*>(data), length);
    }
    catch (...)
    {
        std::fputs("EncodePngToMemory: out of memory\n", stderr);
        std::abort();
    }
}

// The output is a string in memory, so there is nothing to flush.
extern "C" void FlushNoPngOutput(png_structp) noexcept {}

// Plain maps to tEXt, Compressed to zTXt, and the two International kinds to iTXt, uncompressed or
// compressed; the final return covers values outside the enum.
int TextCompression(PngTextChunk::Kind kind)
{
    switch (kind)
    {
    case PngTextChunk::Kind::Plain:
        return PNG_TEXT_COMPRESSION_NONE;
    case PngTextChunk::Kind::Compressed:
        return PNG_TEXT_COMPRESSION_zTXt;
    case PngTextChunk::Kind::International:
        return PNG_ITXT_COMPRESSION_NONE;
    case PngTextChunk::Kind::InternationalCompressed:
        return PNG_ITXT_COMPRESSION_zTXt;
    }
    return PNG_TEXT_COMPRESSION_NONE;
}

// Called twice: with false before png_write_info and with true before png_write_end, so each text
// chunk is written on the side its afterImage flag names. The key and text pointers point into the
// encoding's strings, which outlive the whole encode.
void SetTexts(png_structp png, png_infop info, const PngEncoding& encoding, bool afterImage)
{
    std::vector<png_text> texts;
    for (const PngTextChunk& chunk : encoding.texts)
    {
        if (chunk.afterImage != afterImage)
            continue;
        png_text text{};
        text.compression = TextCompression(chunk.kind);
        text.key = const_cast<char*>(chunk.keyword.c_str());
        text.text = const_cast<char*>(chunk.text.c_str());
        texts.push_back(text);
    }
    if (!texts.empty())
        png_set_text(png, info, texts.data(), static_cast<int>(texts.size()));
}

// PNG_HAVE_PLTE places a chunk before the image data and PNG_AFTER_IDAT after it. Keeping unknown
// chunks always lets libpng write types it does not know.
void SetRawChunks(png_structp png, png_infop info, const PngEncoding& encoding)
{
    std::vector<png_unknown_chunk> chunks;
    for (const PngRawChunk& raw : encoding.rawChunks)
    {
        png_unknown_chunk chunk{};
        for (int i = 0; i < 4; ++i)
            chunk.name[i] = static_cast<png_byte>(raw.type[i]);
        chunk.data = reinterpret_cast<png_bytep>(const_cast<char*>(raw.data.data()));
        chunk.size = raw.data.size();
        chunk.location = raw.afterImage ? PNG_AFTER_IDAT : PNG_HAVE_PLTE;
        chunks.push_back(chunk);
    }
    if (chunks.empty())
        return;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
    png_set_unknown_chunks(png, info, chunks.data(), static_cast<int>(chunks.size()));
    // libpng takes the location from where the writer stands; say it again.
    for (std::size_t i = 0; i < chunks.size(); ++i)
        png_set_unknown_chunk_location(png, info, static_cast<int>(i), chunks[i].location);
}

// Sixteen-bit samples are stored big-endian. For packed depths, with bitDepth 2 and index 5:
// perByte is 4, so the sample goes in byte 1 with shift 8 - 2*(1+1) = 4, in bits 5 and 4. The OR
// relies on the row starting at zero.
void PutSample(std::vector<png_byte>& row, std::size_t index, int bitDepth, std::uint16_t value)
{
    if (bitDepth == 16)
    {
        row[index * 2] = static_cast<png_byte>(value >> 8);
        row[index * 2 + 1] = static_cast<png_byte>(value & 0xFF);
    }
    else if (bitDepth == 8)
        row[index] = static_cast<png_byte>(value);
    else
    {
        // Packed from the most significant bit of each byte.
        const std::size_t perByte = 8 / std::size_t(bitDepth);
        const int shift = 8 - bitDepth * int(index % perByte + 1);
        row[index / perByte] |= static_cast<png_byte>(value << shift);
    }
}

} // namespace

// Grey and palette images, and any other type, have one sample per pixel.
int PngChannels(int colourType)
{
    switch (colourType)
    {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

std::string EncodePngToMemory(const PngEncoding& encoding)
{
    std::string bytes;
    WriteStruct structs;
    png_structp png = structs.Png();
    png_infop info = structs.Info();
    // Every byte libpng produces goes to bytes, which is returned at the end.
    png_set_write_fn(png, &bytes, AppendPngToString, FlushNoPngOutput);
    png_set_compression_level(png, encoding.compressionLevel);
    png_set_IHDR(png, info, encoding.width, encoding.height, encoding.bitDepth, encoding.colourType,
                 encoding.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);

    std::vector<png_color> palette;
    for (const auto& entry : encoding.palette)
        palette.push_back(png_color{entry[0], entry[1], entry[2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!encoding.paletteAlpha.empty())
    {
        std::vector<png_byte> alpha(encoding.paletteAlpha.begin(), encoding.paletteAlpha.end());
        png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    }
    if (encoding.hasColourKey)
    {
        png_color_16 key{};
        // libpng reads gray for grey images and red, green and blue for colour images, so
        // colourKey[0] serves both.
        key.gray = encoding.colourKey[0];
        key.red = encoding.colourKey[0];
        key.green = encoding.colourKey[1];
        key.blue = encoding.colourKey[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (!encoding.iccProfile.empty())
        png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(encoding.iccProfile.data()),
                     static_cast<png_uint_32>(encoding.iccProfile.size()));
    // An eXIf chunk meant for before the image is set now, so png_write_info writes it.
    if (!encoding.exif.empty() && !encoding.exifAfterImage)
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(encoding.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(encoding.exif.data())));
    SetTexts(png, info, encoding, false);
    SetRawChunks(png, info, encoding);
    png_write_info(png, info);

    const int channels = PngChannels(encoding.colourType);
    // Rounds bits up to whole bytes: a width of 5 in 1-bit grey needs (5 + 7) / 8 = 1 byte, and a
    // width of 3 in 16-bit RGB needs (144 + 7) / 8 = 18 bytes.
    const std::size_t rowBytes =
        (std::size_t(encoding.width) * channels * encoding.bitDepth + 7) / 8;
    // Rows start zeroed because PutSample ORs packed samples into them.
    std::vector<std::vector<png_byte>> rows(encoding.height, std::vector<png_byte>(rowBytes, 0));
    for (std::uint32_t y = 0; y < encoding.height; ++y)
        for (std::uint32_t x = 0; x < encoding.width; ++x)
            for (int c = 0; c < channels; ++c)
                PutSample(rows[y], std::size_t(x) * channels + c, encoding.bitDepth,
                          encoding.sample(x, y, c));
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());

    // libpng would write an eXIf chunk it wrote before the image again.
    if (!encoding.exif.empty() && !encoding.exifAfterImage)
        png_free_data(png, info, PNG_FREE_EXIF, -1);
    // Set only after the rows, so png_write_end writes this eXIf after the image data.
    if (!encoding.exif.empty() && encoding.exifAfterImage)
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(encoding.exif.size()),
                       reinterpret_cast<png_bytep>(const_cast<char*>(encoding.exif.data())));
    SetTexts(png, info, encoding, true);
    png_write_end(png, info);
    return bytes;
}

// Layout is a 4-byte big-endian length, the type, the data, then a CRC-32 over the type and data
// only, skipping the length. For example, type "IEND" with no data gives a length of four zero
// bytes and a CRC taken over "IEND" alone.
std::string PngChunkBytes(const std::string& type, const std::string& data)
{
    std::string chunk;
    const std::uint32_t length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += static_cast<char>((length >> shift) & 0xFF);
    chunk += type + data;
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data() + 4),
                static_cast<uInt>(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk += static_cast<char>((crc >> shift) & 0xFF);
    return chunk;
}

// The 8 bytes every PNG file starts with, ahead of its first chunk.
std::string PngSignature()
{
    return std::string("\x89PNG\r\n\x1a\n", 8);
}
