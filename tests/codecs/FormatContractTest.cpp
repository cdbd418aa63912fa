// The promises every decoder makes, written once and run over every row of
// the format table: a picture over the budget is refused from its header
// with one line, a cut-off file costs one error at most and a clean return,
// a round trip keeps what the format holds, and the orientation of the Exif
// block is reported.

#include "codecs/ImageFormat.h"
#include "codecs/common/DecodeLimits.h"
#include "codecs/common/SrgbProfile.h"
#include "codecs/qlImage.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <wx/intl.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

void PrintTo(const ImageFormatInfo& format, std::ostream* out)
{
    *out << format.displayName;
}

namespace
{

constexpr int kWidth = 256;
constexpr int kHeight = 192;

struct Sample
{
    bool alpha = false;
    bool grey = false;
    bool profile = false;
    std::string exif;
    std::string xmp;
};

/// A TIFF-shaped Exif block (from its byte-order mark on) that holds the
/// Orientation tag alone.
std::string ExifWithOrientation(std::uint16_t orientation)
{
    std::string exif("II*\0\x08\0\0\0", 8);
    const unsigned char ifd[] = {
        1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(orientation),
        0, 0, 0,    0,    0, 0, 0};
    exif.append(reinterpret_cast<const char*>(ifd), sizeof ifd);
    return exif;
}

const char kXmp[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                    "dc:format=\"image/x\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

/// Smooth enough to code small, varied enough that a cut loses rows.
qlImage MakePicture(const Sample& sample)
{
    qlImage image;
    image.Create(kWidth, kHeight, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            unsigned char* pixel = rgb + 3 * (y * kWidth + x);
            const auto grey = static_cast<unsigned char>((x * 3 + y * 5 + (x * y) % 7) & 0xFF);
            pixel[0] = grey;
            pixel[1] = sample.grey ? grey : static_cast<unsigned char>(255 - x * 4);
            pixel[2] = sample.grey ? grey : static_cast<unsigned char>(y * 5);
        }
    if (sample.alpha)
    {
        image.SetAlpha();
        for (int i = 0; i < kWidth * kHeight; ++i)
            image.GetAlpha()[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : 40 + i % 200);
    }
    image.SetGreyscale(sample.grey);
    if (sample.profile)
        image.SetICCProfile(SrgbProfile().data(), static_cast<std::uint32_t>(SrgbProfile().size()));
    image.SetExif(sample.exif);
    image.SetXmp(sample.xmp);
    image.SetOption(wxIMAGE_OPTION_QUALITY, 90);
    return image;
}

heif_error WriteToString(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

/// HEIF is read, never written by us: its sample comes from libheif's own
/// HEVC encoder. Empty when the library has none.
std::string EncodeHeic(const qlImage& picture)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)
            .code != heif_error_Ok)
        return std::string();
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    heif_image* rawImage = nullptr;
    if (heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &rawImage)
            .code != heif_error_Ok)
        return std::string();
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, kWidth, kHeight, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(picture.GetData() + 3 * y * kWidth, 3 * kWidth, plane + y * stride);
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr)
            .code != heif_error_Ok)
        return std::string();
    std::string bytes;
    heif_writer writer{1, WriteToString};
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return std::string();
    return bytes;
}

/// The sample in format's own file, written by its handler.
std::string Encode(const ImageFormatInfo& format, const Sample& sample)
{
    qlImage picture = MakePicture(sample);
    if (!format.writes)
        return EncodeHeic(picture);
    const std::unique_ptr<wxImageHandler> handler(format.makeHandler());
    wxMemoryOutputStream stream;
    if (!handler->SaveFile(&picture, stream, true))
        return std::string();
    std::string bytes(static_cast<std::size_t>(stream.GetLength()), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

/// The error lines a handler gave of its own: libtiff's diagnostics, which
/// the TIFF handler routes into the log as they come, are the library's.
std::vector<wxString> OwnErrors(const RecordingLog& log)
{
    std::vector<wxString> own;
    for (const wxString& line : log.Errors())
        if (!line.StartsWith(wxString::Format(_("tiff module: %s"), wxString())) &&
            line != _("TIFF library error."))
            own.push_back(line);
    return own;
}

/// Formats that give an sRGB picture as a named colour space, with no
/// profile: untagged pixels are sRGB.
bool NamesSrgbWithoutAProfile(const ImageFormatInfo& format)
{
    return format.format == ImageFormat::JpegXl;
}

bool Load(const ImageFormatInfo& format, const std::string& bytes, qlImage& image)
{
    const std::unique_ptr<wxImageHandler> handler(format.makeHandler());
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    return handler->LoadFile(&image, stream, true, -1);
}

/// Gives the decode a budget of bytes for its lifetime.
class BudgetOverride
{
public:
    explicit BudgetOverride(std::uint64_t bytes) { DecodeLimits::OverrideMemoryBudget(bytes); }
    ~BudgetOverride() { DecodeLimits::OverrideMemoryBudget(0); }
    BudgetOverride(const BudgetOverride&) = delete;
    BudgetOverride& operator=(const BudgetOverride&) = delete;
};

class FormatContract : public testing::TestWithParam<ImageFormatInfo>
{
};
/// The formats Pixmora writes.
class WrittenFormatContract : public FormatContract
{
};
/// The formats whose encoders write the Exif block they are given.
class MetadataFormatContract : public FormatContract
{
};

std::vector<ImageFormatInfo> FormatsWhere(bool (*test)(const ImageFormatInfo&))
{
    std::vector<ImageFormatInfo> kept;
    for (const ImageFormatInfo& info : ImageFormats())
        if (test(info))
            kept.push_back(info);
    return kept;
}

TEST_P(FormatContract, APictureOverTheBudgetIsRefusedFromItsHeaderWithOneLine)
{
    const ImageFormatInfo& format = GetParam();
    const std::string bytes = Encode(format, Sample());
    ASSERT_FALSE(bytes.empty()) << "no sample could be written";
    // A quarter of the picture's own buffer: only a decoder that judged the
    // header before decoding can say so in these words.
    BudgetOverride budget(kWidth * kHeight * 3 / 4);
    qlImage image;
    RecordingLog log;
    EXPECT_FALSE(Load(format, bytes, image));
    EXPECT_FALSE(image.IsOk());
    EXPECT_EQ(log.Errors(),
              std::vector<wxString>{wxString::Format(
                  _("%s: image of %u x %u pixels is too large for this computer's memory."),
                  DisplayNameOf(format.format), kWidth, kHeight)});
}

TEST_P(FormatContract, ACutOffFileCostsOneErrorAtMostAndNeverAHalfReport)
{
    const ImageFormatInfo& format = GetParam();
    const std::string bytes = Encode(format, Sample());
    ASSERT_FALSE(bytes.empty()) << "no sample could be written";
    for (const std::size_t keep : {bytes.size() / 2, bytes.size() - 4, std::size_t(12)})
    {
        SCOPED_TRACE("first " + std::to_string(keep) + " of " + std::to_string(bytes.size()) +
                     " bytes");
        qlImage image;
        RecordingLog log;
        const bool loaded = Load(format, bytes.substr(0, keep), image);
        // Recovered: the whole picture, no error; refused: no pixels, one
        // line that says why.
        if (loaded)
        {
            EXPECT_TRUE(image.IsOk());
            EXPECT_EQ(image.GetWidth(), kWidth);
            EXPECT_TRUE(log.Errors().empty());
        }
        else
        {
            EXPECT_FALSE(image.IsOk());
            EXPECT_EQ(OwnErrors(log).size(), 1u);
        }
    }
}

TEST_P(WrittenFormatContract, ARoundTripKeepsWhatTheFormatHolds)
{
    const ImageFormatInfo& format = GetParam();
    struct Case
    {
        const char* name;
        Sample sample;
    };
    std::vector<Case> cases = {{"profile", {}}};
    cases[0].sample.profile = true;
    if (format.encoderWritesMetadata)
    {
        cases[0].sample.exif = ExifWithOrientation(1);
        cases[0].sample.xmp = kXmp;
    }
    if (format.holdsAlpha)
        cases.push_back({"alpha", {}}), cases.back().sample.alpha = true;
    if (format.holdsGrey)
        cases.push_back({"grey", {}}), cases.back().sample.grey = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string bytes = Encode(format, c.sample);
        ASSERT_FALSE(bytes.empty());
        qlImage image;
        RecordingLog log;
        ASSERT_TRUE(Load(format, bytes, image));
        EXPECT_TRUE(log.Errors().empty());
        EXPECT_EQ(image.GetWidth(), kWidth);
        EXPECT_EQ(image.GetHeight(), kHeight);
        if (c.sample.profile &&
            !(image.GetICCProfile() == nullptr && NamesSrgbWithoutAProfile(format)))
        {
            ASSERT_NE(image.GetICCProfile(), nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetICCProfile()),
                                  image.GetICCProfileLength()),
                      std::string(SrgbProfile().begin(), SrgbProfile().end()));
        }
        if (!c.sample.exif.empty())
        {
            EXPECT_EQ(image.GetExif(), c.sample.exif);
        }
        if (!c.sample.xmp.empty())
        {
            EXPECT_NE(image.GetXmp().find("dc:format=\"image/x\""), std::string::npos);
        }
        EXPECT_EQ(image.HasAlpha(), c.sample.alpha);
        if (c.sample.alpha && !format.lossy)
        {
            const qlImage original = MakePicture(c.sample);
            EXPECT_TRUE(std::equal(original.GetAlpha(), original.GetAlpha() + kWidth * kHeight,
                                   image.GetAlpha()));
        }
        EXPECT_EQ(image.IsGreyscale(), c.sample.grey);
    }
}

TEST_P(MetadataFormatContract, TheExifOrientationIsReported)
{
    const ImageFormatInfo& format = GetParam();
    Sample sample;
    sample.exif = ExifWithOrientation(6);
    const std::string bytes = Encode(format, sample);
    ASSERT_FALSE(bytes.empty());
    qlImage image;
    ASSERT_TRUE(Load(format, bytes, image));
    EXPECT_EQ(image.GetOrientation().tag, ExifOrientation::RightTop);
    // The rows as stored, the turn left to the job; or, from a decoder that
    // shows the picture as its own format says (HEIF's irot, the JPEG XL
    // codestream's orientation), all of it reported as done.
    const ExifOrientation applied = image.GetOrientation().applied;
    EXPECT_TRUE(applied == ExifOrientation::TopLeft || applied == ExifOrientation::RightTop);
    if (applied == ExifOrientation::TopLeft)
    {
        EXPECT_EQ(image.GetWidth(), kWidth);
    }
}

std::string WordOf(const testing::TestParamInfo<ImageFormatInfo>& info)
{
    return info.param.word;
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatContract, testing::ValuesIn(ImageFormats()), WordOf);
INSTANTIATE_TEST_SUITE_P(Formats, WrittenFormatContract,
                         testing::ValuesIn(FormatsWhere([](const ImageFormatInfo& info)
                                                        { return info.writes; })),
                         WordOf);
INSTANTIATE_TEST_SUITE_P(Formats, MetadataFormatContract,
                         testing::ValuesIn(FormatsWhere([](const ImageFormatInfo& info)
                                                        { return info.encoderWritesMetadata; })),
                         WordOf);

} // namespace
