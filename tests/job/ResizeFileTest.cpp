/*
 * Tests ResizeFile end to end on files written into a temporary folder. The tests cover the Exif,
 * XMP, IPTC, comment, thumbnail and colour profile the job carries into each output format. They
 * also cover the status, reason and log lines it gives when a source, a size, an extension or a
 * metadata block cannot be used, and what it leaves on disk after a stop or a failed write. Most
 * tests call the fixture's Resize helper, which records the log at Info level, puts the level back
 * and checks that a NotWritten reason is one of the logged errors. A last group compares
 * ResizeFile's bytes with PlainResize, the same job done as separate whole-image steps.
 */
#include "job/ResizeFile.h"
#include "Identity.h"
#include "codecs/ImageFormat.h"
#include "job/ByteOutputStream.h"
#include "job/ComputeTargetSize.h"
#include "job/MapInterpolator.h"
#include "metadata/UpdateExif.h"
#include "metadata/WriteMetadataToBytes.h"
#include "resample/Kernels.h"
#include "resample/ResampleImage.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/EncodeJpegToMemory.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WxTestSupport.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <algorithm>
#include <climits>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

// The tags the job rewrites in every Exif output; tests leave them out wherever they compare the
// rest with the source.
const char* const UpdatedKeys[] = {"Exif.Image.Software", "Exif.Photo.PixelXDimension",
                                   "Exif.Photo.PixelYDimension"};

// Each test gets its own TempDir in m_folder and builds every path through File.
class ResizeFileTest : public testing::Test
{
protected:
    // What one run returned and what it logged, split by level.
    struct Result
    {
        /// Written completely, Exif data included.
        bool ok = false;
        ResizeResult job;
        // Only the log's error records; warnings are gathered separately in the field below.
        std::vector<wxString> errors;
        std::vector<wxString> warnings;
    };

    /// Runs the job as the batch run does, with its log recorded, and checks
    /// that the log level it found is back afterwards.
    Result Resize(const wxString& source, const wxString& output, int value,
                  ResizeDimension dimension,
                  InterpolatorSetting interpolator = InterpolatorSetting::Normal, int quality = 85,
                  const StopCheck& shouldStop = {})
    {
        // Fills only the listed fields; every other request field keeps its default.
        ResizeRequest request;
        request.value = value;
        request.dimension = dimension;
        request.interpolator = interpolator;
        request.quality = quality;
        return Resize(source, output, request, shouldStop);
    }

    // The overload the other one calls; tests that set other request fields, such as
    // stripMetadata, call it directly.
    Result Resize(const wxString& source, const wxString& output, const ResizeRequest& request,
                  const StopCheck& shouldStop = {})
    {
        Result result;
        const wxLogLevel before = wxLog::GetLogLevel();
        // Sets Info so that warnings and errors reach the recording log whatever level the run
        // started with.
        wxLog::SetLogLevel(wxLOG_Info);
        {
            // Scoped so recording ends before the checks below and before the old level is put
            // back.
            RecordingLog log;
            result.job = ResizeFile(source, output, request, shouldStop);
            // Only Written counts as ok. WrittenWithoutExif, WrittenWithoutMetadata and the other
            // written statuses leave ok false, so the tests that expect them check the status.
            result.ok = result.job.status == ResizeResult::Status::Written;
            result.errors = log.Errors();
            for (const RecordingLog::Record& record : log.Records())
                if (record.level == wxLOG_Warning)
                    result.warnings.push_back(record.text);
        }
        // The result says what the log said, for callers without a log.
        if (result.job.status == ResizeResult::Status::NotWritten)
        {
            EXPECT_FALSE(result.job.reason.empty());
            // The reason must equal one logged error exactly; containing one is not enough.
            EXPECT_NE(std::find(result.errors.begin(), result.errors.end(), result.job.reason),
                      result.errors.end())
                << result.job.reason;
        }
        // ResizeFile must leave the level it found. A run that changed it is reported before the
        // earlier level is restored.
        EXPECT_EQ(wxLog::GetLogLevel(), wxLOG_Info) << "log level not restored";
        wxLog::SetLogLevel(before);
        return result;
    }

    // The path of name inside m_folder, with the name read as UTF-8.
    wxString File(const char* name) const { return m_folder.File(wxString::FromUTF8(name)); }

    /// Everything in the test's folder, hidden files included.
    std::vector<std::string> Entries(const wxString& folder = wxString()) const
    {
        // An empty folder argument means the test's own folder.
        return FolderEntries(folder.empty() ? m_folder.Path() : folder);
    }

    TempDir m_folder;
};

/// A size tag as Exif types it: one SHORT or LONG, never signed.
void ExpectSize(const Exiv2::ExifData& exifData, const char* key, long value)
{
    // A failed ASSERT_NE returns only from this void helper, so the calling test goes on after an
    // absent key.
    const auto entry = exifData.findKey(Exiv2::ExifKey(key));
    ASSERT_NE(entry, exifData.end()) << key;
    // A size may be a SHORT or a LONG; a signed or rational type fails here.
    EXPECT_TRUE(entry->typeId() == Exiv2::unsignedShort || entry->typeId() == Exiv2::unsignedLong)
        << key << " of type " << entry->typeName();
    EXPECT_EQ(entry->count(), 1u) << key;
    EXPECT_EQ(entry->toLong(), value) << key;
}

std::string SoftwareOf(const Exiv2::ExifData& exifData)
{
    const auto entry = exifData.findKey(Exiv2::ExifKey("Exif.Image.Software"));
    return entry == exifData.end() ? std::string("<none>") : entry->toString();
}

TEST_F(ResizeFileTest, CameraJpegGetsItsNewSizeAndSoftwareAndKeepsEveryOtherTag)
{
    // 1200 x 800 scaled to width 800 gives 800 x 800 / 1200 = 533.3, so the output is 533 high.
    const Exiv2::ExifData camera = CameraExif(1200, 800);
    FixtureOptions options;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(File("camera.jpg"), 1200, 800, options));
    const std::unique_ptr<Exiv2::Image> source = ReadMetadata(File("camera.jpg"));
    ASSERT_TRUE(source);

    const Result result =
        Resize(File("camera.jpg"), File("small.jpg"), 800, ResizeDimension::Width);
    EXPECT_TRUE(result.ok);
    // The text after << is built only when the check fails, so front() is read only when there is
    // at least one error.
    EXPECT_TRUE(result.errors.empty()) << result.errors.front();

    qlImage output;
    ASSERT_TRUE(LoadImage(File("small.jpg"), output));
    EXPECT_EQ(output.GetWidth(), 800);
    EXPECT_EQ(output.GetHeight(), 533);
    const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File("small.jpg"));
    ASSERT_TRUE(written);
    ExpectSize(written->exifData(), "Exif.Photo.PixelXDimension", 800);
    ExpectSize(written->exifData(), "Exif.Photo.PixelYDimension", 533);
    // The camera's SHORTs stay SHORTs.
    EXPECT_EQ(written->exifData()["Exif.Photo.PixelXDimension"].typeId(), Exiv2::unsignedShort);
    // Software must be the program's title and version macros joined by a space.
    EXPECT_EQ(SoftwareOf(written->exifData()), PIXMORA_TITLE " " PIXMORA_VERSION);
    // Pointers to sub-directories are offsets, which move with the layout.
    const auto except = {UpdatedKeys[0], UpdatedKeys[1], UpdatedKeys[2], "Exif.Image.ExifTag",
                         "Exif.Image.GPSTag"};
    // Every other tag and value must equal the source's; the comparison leaves out the three
    // rewritten tags and the two directory pointers.
    EXPECT_EQ(ExifTags(written->exifData(), except), ExifTags(source->exifData(), except));
}

TEST_F(ResizeFileTest, TiffSourceHasItsImageSizeTagsUpdatedInAJpegOutput)
{
    // A TIFF with no Exif options. Its own TIFF tags are read as Exif, so the JPEG output gets
    // ImageWidth and ImageLength, 150 x 100 from 300 x 200.
    ASSERT_TRUE(WriteFixture(File("scan.tif"), 300, 200));
    const Result result = Resize(File("scan.tif"), File("scan.jpg"), 150, ResizeDimension::Width);
    EXPECT_TRUE(result.ok);
    const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File("scan.jpg"));
    ASSERT_TRUE(written);
    ExpectSize(written->exifData(), "Exif.Image.ImageWidth", 150);
    ExpectSize(written->exifData(), "Exif.Image.ImageLength", 100);
    EXPECT_EQ(SoftwareOf(written->exifData()), PIXMORA_TITLE " " PIXMORA_VERSION);
}

TEST_F(ResizeFileTest, NoExifInGivesNoExifOut)
{
    ASSERT_TRUE(WriteFixture(File("plain.jpg"), 400, 300));
    for (const char* output : {"out.jpg", "out.tif"})
    {
        SCOPED_TRACE(output);
        const Result result = Resize(File("plain.jpg"), File(output), 200, ResizeDimension::Width);
        EXPECT_TRUE(result.ok);
        const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File(output));
        ASSERT_TRUE(written);
        EXPECT_EQ(SoftwareOf(written->exifData()), "<none>");
        // Only the JPEG output must have an empty Exif block. A TIFF's own structure tags are read
        // as Exif data, so the TIFF output is checked for the Software tag alone.
        if (wxString(output).EndsWith(wxT(".jpg")))
        {
            EXPECT_TRUE(written->exifData().empty());
        }
    }
}

// The XMP size properties the job rewrites; they are checked by value and left out of the
// whole-packet comparison.
const char* const UpdatedXmpKeys[] = {"Xmp.tiff.ImageWidth", "Xmp.tiff.ImageLength",
                                      "Xmp.exif.PixelXDimension", "Xmp.exif.PixelYDimension"};

std::string XmpValue(const Exiv2::XmpData& xmpData, const char* key)
{
    const auto entry = xmpData.findKey(Exiv2::XmpKey(key));
    return entry == xmpData.end() ? std::string("<none>") : entry->toString();
}

TEST_F(ResizeFileTest, XmpIptcAndCommentSurviveAcrossFormats)
{
    struct Case
    {
        const char* source;
        const char* output;
        bool withExif;
    };
    // JPEG and TIFF on each side, with and without Exif; only the TIFF-to-TIFF case has no Exif
    // variant.
    const Case cases[] = {
        {"in.jpg", "out.jpg", true},  {"in.jpg", "out.jpg", false}, {"in.jpg", "out.tif", true},
        {"in.jpg", "out.tif", false}, {"in.tif", "out.jpg", true},  {"in.tif", "out.tif", false},
    };
    // UTF-8 text with non-ASCII bytes, so the comment must travel without being recoded.
    const char* const comment = "Harbour, dawn \xc3\xa9t\xc3\xa9";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.output + (c.withExif ? " with Exif" : ""));
        TempDir folder;
        const Exiv2::ExifData camera = CameraExif(640, 480);
        const Exiv2::XmpData xmp = AgencyXmp(640, 480);
        const Exiv2::IptcData iptc = AgencyIptc();
        FixtureOptions options;
        // Exif is present only in some cases; XMP and IPTC are in every source.
        options.exif = c.withExif ? &camera : nullptr;
        options.xmp = &xmp;
        options.iptc = &iptc;
        const bool jpegSource = wxString(c.source).EndsWith(wxT(".jpg"));
        // Only JPEG sources get a comment.
        if (jpegSource)
            options.comment = comment;
        const wxString source = folder.File(c.source);
        const wxString output = folder.File(c.output);
        ASSERT_TRUE(WriteFixture(source, 640, 480, options));
        const std::unique_ptr<Exiv2::Image> before = ReadMetadata(source);
        ASSERT_TRUE(before);
        // The fixture must hold every XMP property before the job is judged on keeping them.
        ASSERT_EQ(before->xmpData().count(), xmp.count());

        const Result result = Resize(source, output, 320, ResizeDimension::Width);
        EXPECT_TRUE(result.ok) << result.job.reason;
        EXPECT_TRUE(result.errors.empty()) << result.errors.front();

        const std::unique_ptr<Exiv2::Image> after = ReadMetadata(output);
        ASSERT_TRUE(after);
        const auto except = {UpdatedXmpKeys[0], UpdatedXmpKeys[1], UpdatedXmpKeys[2],
                             UpdatedXmpKeys[3]};
        EXPECT_EQ(XmpProperties(after->xmpData(), except),
                  XmpProperties(before->xmpData(), except));
        // 640 x 480 scaled to width 320 gives 320 x 240.
        EXPECT_EQ(XmpValue(after->xmpData(), "Xmp.tiff.ImageWidth"), "320");
        EXPECT_EQ(XmpValue(after->xmpData(), "Xmp.tiff.ImageLength"), "240");
        EXPECT_EQ(XmpValue(after->xmpData(), "Xmp.exif.PixelXDimension"), "320");
        EXPECT_EQ(XmpValue(after->xmpData(), "Xmp.exif.PixelYDimension"), "240");
        EXPECT_EQ(IptcDatasets(after->iptcData()), IptcDatasets(before->iptcData()));
        // Exif comes out only when it went in; the camera's Make tag marks it.
        EXPECT_EQ(after->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make")) !=
                      after->exifData().end(),
                  c.withExif);
        // A TIFF source has no comment, so its output has none. A JPEG comment stays a comment in
        // a JPEG and becomes the image description in a TIFF.
        if (!jpegSource)
            EXPECT_EQ(after->comment(), "");
        else if (wxString(c.output).EndsWith(wxT(".jpg")))
            EXPECT_EQ(after->comment(), comment);
        else
            // TIFF has no comment; its description holds the text.
            EXPECT_EQ(after->exifData()["Exif.Image.ImageDescription"].toString(), comment);
    }
}

/// The packet as the file holds it: a JPEG's segment or a TIFF's tag.
std::string PacketOf(Exiv2::Image& image)
{
    image.writeXmpFromPacket(true);
    // The packet as the image read it. When that is empty, the packet is looked for in the TIFF
    // XMLPacket tag.
    if (!image.xmpPacket().empty())
        return image.xmpPacket();
    const auto tag = image.exifData().findKey(Exiv2::ExifKey("Exif.Image.XMLPacket"));
    if (tag == image.exifData().end())
        return std::string();
    // The tag's bytes are copied into a string of its exact size, so padding and any NULs stay in
    // the packet.
    std::string packet(tag->size(), '\0');
    tag->copy(reinterpret_cast<Exiv2::byte*>(&packet[0]), Exiv2::littleEndian);
    return packet;
}

// An XMP packet none of whose properties is brought up to date travels as
// the source holds it, padding and formatting included.
TEST_F(ResizeFileTest, AnXmpPacketWithNothingToUpdateTravelsAsItIs)
{
    // One property that is none of those the job rewrites, so nothing in the packet needs
    // updating.
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.creator"] = "Ann Example";
    FixtureOptions options;
    options.xmp = &xmp;
    ASSERT_TRUE(WriteFixture(File("in.jpg"), 200, 100, options));
    const std::unique_ptr<Exiv2::Image> source = ReadMetadata(File("in.jpg"));
    ASSERT_TRUE(source);
    const std::string packet = PacketOf(*source);
    // Checks that the fixture wrote the packet before the outputs are judged against it.
    ASSERT_NE(packet.find("Ann Example"), std::string::npos);
    for (const char* output : {"out.jpg", "out.tif"})
    {
        SCOPED_TRACE(output);
        EXPECT_TRUE(Resize(File("in.jpg"), File(output), 100, ResizeDimension::Width).ok);
        const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File(output));
        ASSERT_TRUE(written);
        // Byte equality, padding and formatting included, for both a JPEG segment and a TIFF tag.
        EXPECT_TRUE(PacketOf(*written) == packet);
    }
}

// Builds one extended-XMP segment payload: the signature, the GUID, then the whole packet's length
// and this part's offset as four bytes each, most significant first, then up to length bytes of
// the packet from offset. Example: offset 2000 is written as the bytes 0, 0, 7, 208.
std::string ExtensionSegment(const std::string& guid, const std::string& whole, size_t offset,
                             size_t length)
{
    // A length of 35 keeps the string literal's terminating NUL as the signature's last byte.
    std::string payload("http://ns.adobe.com/xmp/extension/", 35);
    payload += guid;
    for (size_t value : {whole.size(), offset})
        for (int shift = 24; shift >= 0; shift -= 8)
            payload += static_cast<char>((value >> shift) & 0xff);
    return payload + whole.substr(offset, length);
}

TEST_F(ResizeFileTest, ExtendedXmpNamedByTheMainPacketSurvivesJpegToJpeg)
{
    // 32 characters, the length the segment layout gives a GUID.
    const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
    const std::string stale = "FEDCBA9876543210FEDCBA9876543210";
    // Longer than 2000 characters, so it splits into two parts at offset 2000.
    const std::string extended =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' photoshop:History='" +
        std::string(3000, 'h') + "'/></rdf:RDF></x:xmpmeta>";
    // Registers the prefix so the HasExtendedXMP key below can be built.
    Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
    Exiv2::XmpData xmp = AgencyXmp(400, 300);
    // The main packet names guid, so only segments carrying guid belong to it.
    xmp["Xmp.xmpNote.HasExtendedXMP"] = guid;
    FixtureOptions options;
    options.xmp = &xmp;
    ASSERT_TRUE(WriteFixture(File("plain.jpg"), 400, 300, options));
    const std::string parts[] = {ExtensionSegment(guid, extended, 0, 2000),
                                 ExtensionSegment(guid, extended, 2000, std::string::npos)};
    // The whole packet under another GUID, which the main packet does not name.
    const std::string old = ExtensionSegment(stale, extended, 0, std::string::npos);
    std::string source = ReadFileBytes(File("plain.jpg"));
    // The three segments are added one at a time, parts[1] first and parts[0] last.
    source = WithJpegSegment(source, 0xE1, parts[1]);
    source = WithJpegSegment(source, 0xE1, old);
    source = WithJpegSegment(source, 0xE1, parts[0]);
    ASSERT_TRUE(WriteFileBytes(File("in.jpg"), source));

    const Result result = Resize(File("in.jpg"), File("out.jpg"), 200, ResizeDimension::Width);
    EXPECT_TRUE(result.ok) << result.job.reason;
    const std::string written = ReadFileBytes(File("out.jpg"));
    // The main packet's signature, 29 bytes with its terminating NUL.
    const size_t main = written.find(std::string("http://ns.adobe.com/xap/1.0/", 29));
    ASSERT_NE(main, std::string::npos);
    // Each whole, in order, after the main packet.
    size_t after = main;
    // Each part must be found after the one before it, so the parts follow the main packet in
    // offset order.
    for (const std::string& part : parts)
    {
        const size_t at = written.find(part);
        ASSERT_NE(at, std::string::npos);
        // A segment's payload is preceded by its marker byte and a two-byte length, so the byte
        // three places back is the marker, which must be 0xE1.
        EXPECT_EQ(static_cast<unsigned char>(written[at - 3]), 0xE1u);
        EXPECT_GT(at, after);
        after = at;
    }
    EXPECT_EQ(written.find(stale), std::string::npos) << "segments no packet names go";
    const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(File("out.jpg"));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(XmpValue(metadata->xmpData(), "Xmp.xmpNote.HasExtendedXMP"), guid);

    // A TIFF has one packet and no place for the parts: said, not silent.
    const Result tiff = Resize(File("in.jpg"), File("out.tif"), 200, ResizeDimension::Width);
    // The TIFF is written, but its status names the dropped metadata, and the reason mentions the
    // extended part.
    EXPECT_EQ(tiff.job.status, ResizeResult::Status::WrittenWithoutMetadata);
    EXPECT_TRUE(tiff.job.reason.Contains(wxT("without its XMP metadata"))) << tiff.job.reason;
    EXPECT_TRUE(tiff.job.reason.Contains(wxT("extended"))) << tiff.job.reason;
}

// Photoshop resources holding one IPTC dataset that claims more bytes than
// there are.
std::string BrokenIptcResources()
{
    const std::string dataset = "\x1c\x02\x19\x7f\xff"
                                "abc";
    // A header length of 14 keeps the string literal's terminating NUL.
    std::string resources("Photoshop 3.0", 14);
    resources += "8BIM";
    resources += std::string("\x04\x04\x00\x00", 4);
    // The last of the four size bytes is the dataset's true length, so only the dataset's own
    // length field overstates it.
    resources += std::string("\x00\x00\x00", 3) + static_cast<char>(dataset.size());
    return resources + dataset;
}

TEST_F(ResizeFileTest, UnreadableXmpOrIptcIsLeftOutAndSaidToBe)
{
    struct Case
    {
        const char* name;
        unsigned char marker;
        std::string payload;
        const char* message;
    };
    // One unreadable block per case, added as a JPEG segment: an XMP packet cut off inside an
    // element, and the broken IPTC resources. Each case gives the words its reason must hold.
    const Case cases[] = {
        {"broken XMP", 0xE1,
         std::string("http://ns.adobe.com/xap/1.0/", 29) +
             "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><unclosed",
         "without its XMP metadata"},
        {"broken IPTC", 0xED, BrokenIptcResources(), "without its IPTC metadata"},
    };
    const Exiv2::ExifData camera = CameraExif(300, 200);
    FixtureOptions options;
    options.exif = &camera;
    options.comment = "A JPEG comment";
    // Exif and a comment sit beside the broken block, to show that they still reach the output.
    ASSERT_TRUE(WriteFixture(File("plain.jpg"), 300, 200, options));
    for (const Case& c : cases)
    {
        // in.jpg is rebuilt from plain.jpg for each case, so it carries only that case's broken
        // block.
        ASSERT_TRUE(WriteFileBytes(File("in.jpg"), WithJpegSegment(ReadFileBytes(File("plain.jpg")),
                                                                   c.marker, c.payload)));
        for (const char* output : {"out.jpg", "out.tif"})
        {
            SCOPED_TRACE(std::string(c.name) + " -> " + output);
            const Result result = Resize(File("in.jpg"), File(output), 150, ResizeDimension::Width);
            // A written file: a warning, and a status that names no Exif.
            EXPECT_EQ(result.job.status, ResizeResult::Status::WrittenWithoutMetadata);
            // The reason names the dropped block and the output's path.
            EXPECT_TRUE(result.job.reason.Contains(c.message)) << result.job.reason;
            EXPECT_TRUE(result.job.reason.Contains(File(output))) << result.job.reason;
            EXPECT_TRUE(result.errors.empty());
            // Exactly one warning, identical to the reason.
            ASSERT_EQ(result.warnings.size(), 1u);
            EXPECT_EQ(result.warnings[0], result.job.reason);
            const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File(output));
            ASSERT_TRUE(written);
            // Both XMP and IPTC are empty, because in each case the other block was never in the
            // source.
            EXPECT_TRUE(written->xmpData().empty());
            EXPECT_TRUE(written->iptcData().empty());
            // Exif is still written, with the new width: 300 becomes 150.
            ExpectSize(written->exifData(), "Exif.Photo.PixelXDimension", 150);
            EXPECT_EQ(written->exifData()["Exif.Image.Make"].toString(), "Quillon");
        }
    }
}

// A TIFF's XMP has no size limit; a JPEG segment holds 64 KiB. The rest
// still goes.
TEST_F(ResizeFileTest, ABlockTooLargeForTheOutputIsLeftOutAndTheOthersKept)
{
    const Exiv2::ExifData camera = CameraExif(300, 200);
    Exiv2::XmpData xmp = AgencyXmp(300, 200);
    // 70000 characters, more than one JPEG segment holds, while the TIFF source holds it without
    // limit.
    xmp["Xmp.dc.source"] = std::string(70000, 's');
    const Exiv2::IptcData iptc = AgencyIptc();
    FixtureOptions options;
    options.exif = &camera;
    options.xmp = &xmp;
    options.iptc = &iptc;
    ASSERT_TRUE(WriteFixture(File("in.tif"), 300, 200, options));

    const Result result = Resize(File("in.tif"), File("out.jpg"), 150, ResizeDimension::Width);
    EXPECT_EQ(result.job.status, ResizeResult::Status::WrittenWithoutMetadata);
    EXPECT_TRUE(result.job.reason.Contains(wxT("without its XMP metadata"))) << result.job.reason;
    // The reason names only the dropped XMP, not the Exif or IPTC that were kept.
    EXPECT_FALSE(result.job.reason.Contains(wxT("Exif"))) << result.job.reason;
    EXPECT_FALSE(result.job.reason.Contains(wxT("IPTC"))) << result.job.reason;
    const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File("out.jpg"));
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->xmpData().empty());
    EXPECT_EQ(IptcDatasets(written->iptcData()), IptcDatasets(iptc));
    ExpectSize(written->exifData(), "Exif.Photo.PixelXDimension", 150);
}

/// A profile every output keeps: a display's for RGB pixels.
std::string RgbProfile()
{
    // 3000 bytes, which fit in one JPEG segment.
    return FakeProfile(3000);
}

TEST_F(ResizeFileTest, StripWritesNoMetadataAndKeepsTheProfile)
{
    const Exiv2::ExifData camera = CameraExif(400, 300);
    const Exiv2::XmpData xmp = AgencyXmp(400, 300);
    const Exiv2::IptcData iptc = AgencyIptc();
    FixtureOptions plain;
    plain.profile = RgbProfile();
    // Starts from plain's profile; tagged adds every metadata block and a comment.
    FixtureOptions tagged = plain;
    tagged.exif = &camera;
    tagged.xmp = &xmp;
    tagged.iptc = &iptc;
    tagged.comment = "A JPEG comment";
    ASSERT_TRUE(WriteFixture(File("plain.jpg"), 400, 300, plain));
    ASSERT_TRUE(WriteFixture(File("tagged.jpg"), 400, 300, tagged));
    // broken.jpg also has the unreadable IPTC segment, which stripping must not turn into a
    // warning or a different file.
    ASSERT_TRUE(
        WriteFileBytes(File("broken.jpg"), WithJpegSegment(ReadFileBytes(File("tagged.jpg")), 0xED,
                                                           BrokenIptcResources())));
    ResizeRequest request;
    request.value = 200;
    request.stripMetadata = true;
    for (const char* output : {"out.jpg", "out.tif"})
    {
        // A separate folder, so the reference output can have the same name as the output compared
        // with it.
        TempDir bare;
        ASSERT_TRUE(Resize(File("plain.jpg"), bare.File(output), request).ok);
        // The reference bytes, made from the plain source, which has the profile and nothing else.
        const std::string expected = ReadFileBytes(bare.File(output));
        for (const char* source : {"tagged.jpg", "broken.jpg"})
        {
            SCOPED_TRACE(std::string(source) + " -> " + output);
            const Result result = Resize(File(source), File(output), request);
            EXPECT_TRUE(result.ok) << result.job.reason;
            EXPECT_TRUE(result.errors.empty()) << result.errors.front();
            // The bytes of the same pixels and profile without any metadata.
            EXPECT_TRUE(ReadFileBytes(File(output)) == expected);
            qlImage written;
            ASSERT_TRUE(LoadImage(File(output), written));
            // The profile survives stripping byte for byte.
            EXPECT_TRUE(Profile(written) == plain.profile);
            const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(File(output));
            ASSERT_TRUE(metadata);
            EXPECT_EQ(SoftwareOf(metadata->exifData()), "<none>");
            EXPECT_EQ(metadata->exifData().findKey(Exiv2::ExifKey("Exif.Image.Make")),
                      metadata->exifData().end());
            EXPECT_TRUE(metadata->xmpData().empty());
            EXPECT_TRUE(metadata->iptcData().empty());
            EXPECT_EQ(metadata->comment(), "");
        }
    }
}

TEST_F(ResizeFileTest, IccProfileIsCarriedByteForByteAcrossFormats)
{
    struct Case
    {
        const char* source;
        const char* output;
        bool withExif;
        size_t profileSize;
    };
    // A 70000-byte profile is more than one JPEG segment holds; that size is tried JPEG to JPEG
    // and TIFF to TIFF.
    const Case cases[] = {
        {"in.jpg", "out.tif", false, 3000}, {"in.jpg", "out.tif", true, 3000},
        {"in.tif", "out.jpg", false, 3000}, {"in.tif", "out.jpg", true, 3000},
        {"in.jpg", "out.jpg", true, 70000}, {"in.tif", "out.tif", true, 70000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.output + (c.withExif ? " with Exif" : ""));
        TempDir folder;
        const Exiv2::ExifData camera = CameraExif(320, 240);
        FixtureOptions options;
        options.profile = FakeProfile(c.profileSize);
        options.exif = c.withExif ? &camera : nullptr;
        const wxString source = folder.File(c.source);
        const wxString output = folder.File(c.output);
        ASSERT_TRUE(WriteFixture(source, 320, 240, options));

        const Result result = Resize(source, output, 160, ResizeDimension::Width);
        EXPECT_TRUE(result.ok);
        qlImage written;
        ASSERT_TRUE(LoadImage(output, written));
        EXPECT_EQ(written.GetWidth(), 160);
        // Byte equality; on failure only the written profile's length is printed.
        EXPECT_TRUE(Profile(written) == options.profile)
            << "profile of " << written.GetICCProfileLength() << " bytes";
    }
}

TEST_F(ResizeFileTest, OutputOverTheSourceKeepsTheSourcesMetadata)
{
    for (const char* name : {"photo.jpg", "photo.tif"})
    {
        SCOPED_TRACE(name);
        const Exiv2::ExifData camera = CameraExif(1200, 800);
        FixtureOptions options;
        options.exif = &camera;
        options.profile = FakeProfile(1000);
        ASSERT_TRUE(WriteFixture(File(name), 1200, 800, options));

        // Source and output are the same path, so the job replaces the file it reads.
        const Result result = Resize(File(name), File(name), 800, ResizeDimension::Width);
        EXPECT_TRUE(result.ok);
        qlImage written;
        ASSERT_TRUE(LoadImage(File(name), written));
        EXPECT_EQ(written.GetWidth(), 800);
        EXPECT_EQ(written.GetHeight(), 533);
        // The profile and the camera Exif must come from the source as it was before it was
        // replaced.
        EXPECT_TRUE(Profile(written) == options.profile);
        const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(File(name));
        ASSERT_TRUE(metadata);
        EXPECT_EQ(metadata->exifData()["Exif.Image.Make"].toString(), "Quillon");
        ExpectSize(metadata->exifData(), "Exif.Photo.PixelXDimension", 800);
        EXPECT_EQ(SoftwareOf(metadata->exifData()), PIXMORA_TITLE " " PIXMORA_VERSION);
    }
}

TEST_F(ResizeFileTest, QualityAppliesToJpgOutputsOnly)
{
    ASSERT_TRUE(WriteFixture(File("in.tif"), 400, 300));
    struct Case
    {
        const char* output;
        bool qualityMatters;
    };
    // Upper- and mixed-case JPEG extensions count as JPEG; TIFF and PNG outputs must not change
    // with quality.
    const Case cases[] = {{"out.jpg", true},
                          {"OUT.JPG", true},
                          {"out.Jpg", true},
                          {"out.tif", false},
                          {"out.png", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        // Two folders, so both qualities write under the same file name.
        TempDir low, high;
        EXPECT_TRUE(Resize(File("in.tif"), low.File(c.output), 200, ResizeDimension::Width,
                           InterpolatorSetting::Normal, 10)
                        .ok);
        EXPECT_TRUE(Resize(File("in.tif"), high.File(c.output), 200, ResizeDimension::Width,
                           InterpolatorSetting::Normal, 95)
                        .ok);
        const std::string lowBytes = ReadFileBytes(low.File(c.output));
        const std::string highBytes = ReadFileBytes(high.File(c.output));
        ASSERT_FALSE(lowBytes.empty());
        // Quality 10 and quality 95 must give different bytes exactly where quality matters, and
        // identical bytes elsewhere.
        EXPECT_EQ(lowBytes != highBytes, c.qualityMatters);
    }
}

TEST_F(ResizeFileTest, ExtensionWithoutAHandlerWritesNothing)
{
    ASSERT_TRUE(WriteFixture(File("in.jpg"), 200, 100));
    // An existing file under an extension no handler saves; it must be left untouched.
    ASSERT_TRUE(WriteFileBytes(File("kept.pcx"), "an older file"));
    // Unknown extensions, no extension at all, and the existing .pcx file.
    for (const char* output : {"out.abc", "out.xyz", "noextension", "kept.pcx"})
    {
        SCOPED_TRACE(output);
        const Result result = Resize(File("in.jpg"), File(output), 100, ResizeDimension::Width);
        EXPECT_EQ(result.job.status, ResizeResult::Status::NotWritten);
        ASSERT_EQ(result.errors.size(), 1u);
        // The one error is exactly this message, with the full output path.
        EXPECT_EQ(
            result.errors[0].utf8_string(),
            wxString::Format(wxT("Can't save image to file '%s': unknown extension."), File(output))
                .utf8_string());
    }
    // Nothing was created and no temporary file remains.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.jpg", "kept.pcx"}));
    EXPECT_EQ(ReadFileBytes(File("kept.pcx")), "an older file");
}

TEST_F(ResizeFileTest, AConfirmedStopWritesNothing)
{
    ASSERT_TRUE(WriteFixture(File("in.jpg"), 200, 100));
    const std::string older = ReadFileBytes(File("in.jpg"));
    struct Case
    {
        bool outputExists;
        bool stop;
    };
    // Stop with no output present, stop over an existing output, and go on over an existing
    // output.
    const Case cases[] = {{false, true}, {true, true}, {true, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.outputExists ? "existing output, " : "no output, ") +
                     (c.stop ? "stop" : "go on"));
        TempDir folder;
        const wxString output = folder.File(wxT("out.jpg"));
        if (c.outputExists)
        {
            ASSERT_TRUE(WriteFileBytes(output, older));
        }
        int asked = 0;
        // The stop check counts how often it is asked and gives c.stop each time.
        const Result result = Resize(File("in.jpg"), output, 100, ResizeDimension::Width,
                                     InterpolatorSetting::Normal, 85,
                                     [&]
                                     {
                                         ++asked;
                                         return c.stop;
                                     });
        // The job must ask at least once, whatever the answer.
        EXPECT_GE(asked, 1);
        EXPECT_EQ(result.job.status,
                  c.stop ? ResizeResult::Status::Stopped : ResizeResult::Status::Written);
        EXPECT_TRUE(result.errors.empty());
        if (c.stop)
        {
            // A stop leaves an existing output as it was and creates none.
            EXPECT_EQ(wxFileExists(output), c.outputExists);
            if (c.outputExists)
            {
                EXPECT_EQ(ReadFileBytes(output), older);
            }
        }
        else
        {
            qlImage written;
            ASSERT_TRUE(LoadImage(output, written));
            EXPECT_EQ(written.GetWidth(), 100);
        }
        // One entry when an older output existed or the job went on; none after a stop with
        // nothing there before.
        const bool fileExpected = c.outputExists || !c.stop;
        EXPECT_EQ(Entries(folder.Path()).size(), fileExpected ? 1u : 0u);
    }
}

TEST_F(ResizeFileTest, SourcesThatDoNotDecodeAreSkippedWithOneError)
{
    ASSERT_TRUE(WriteFixture(File("good.jpg"), 64, 48));
    // good.jpg's bytes supply the truncated source and the mislabelled one.
    const std::string good = ReadFileBytes(File("good.jpg"));
    ASSERT_TRUE(WriteFileBytes(File("empty.jpg"), ""));
    ASSERT_TRUE(WriteFileBytes(File("text.jpg"), "this is not a picture\n"));
    // Only the first 20 bytes of a real JPEG.
    ASSERT_TRUE(WriteFileBytes(File("head.jpg"), good.substr(0, 20)));
    // The JPEG's first four bytes replaced by a start that resembles a TIFF header; the rest is
    // still the JPEG's.
    ASSERT_TRUE(WriteFileBytes(File("badmagic.tif"), "II*\x01" + good.substr(4)));
    // A folder named like a JPEG.
    ASSERT_TRUE(wxFileName::Mkdir(File("folder.jpg")));
    // Includes a path that was never created.
    for (const char* name :
         {"missing.jpg", "empty.jpg", "text.jpg", "head.jpg", "badmagic.tif", "folder.jpg"})
    {
        SCOPED_TRACE(name);
        const Result result = Resize(File(name), File("out.jpg"), 32, ResizeDimension::Width);
        EXPECT_EQ(result.job.status, ResizeResult::Status::NotWritten);
        ASSERT_EQ(result.errors.size(), 1u);
        // The single error names the source's path.
        EXPECT_TRUE(result.errors[0].Contains(File(name))) << result.errors[0];
        // No output file is left for any of these sources.
        EXPECT_FALSE(wxFileExists(File("out.jpg")));
    }
}

TEST_F(ResizeFileTest, TargetSizesBelowOnePixelOrTooLargeAreSkippedWithTheSize)
{
    // 300 x 99, so the height is less than a third of the width.
    ASSERT_TRUE(WriteFixture(File("wide.jpg"), 300, 99));
    struct Case
    {
        int value;
        ResizeDimension dimension;
        const char* size;
    };
    // Traced from 300 x 99. Height -10 gives 300 x -10 / 99 = -30.3, so -30 x -10. Width 1 gives
    // 99 / 300 = 0.33, so 1 x 0. Height INT_MAX gives a width of 2147483647 x 300 / 99 =
    // 6507526203, shown whole although it exceeds int.
    const Case cases[] = {
        {0, ResizeDimension::Width, "0 x 0"},
        {-10, ResizeDimension::Height, "-30 x -10"},
        {1, ResizeDimension::Percent, "2 x 0"},
        {1, ResizeDimension::Width, "1 x 0"},
        {INT_MAX, ResizeDimension::Height, "6507526203 x 2147483647"},
        {INT_MAX, ResizeDimension::Width, "2147483647 x 708669603"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        const Result result = Resize(File("wide.jpg"), File("out.jpg"), c.value, c.dimension);
        EXPECT_EQ(result.job.status, ResizeResult::Status::NotWritten);
        ASSERT_EQ(result.errors.size(), 1u);
        EXPECT_TRUE(result.errors[0].Contains(File("wide.jpg"))) << result.errors[0];
        // The error must carry the size that was computed.
        EXPECT_TRUE(result.errors[0].Contains(c.size)) << result.errors[0];
        EXPECT_FALSE(wxFileExists(File("out.jpg")));
    }
}

TEST_F(ResizeFileTest, UnreadableMetadataStillGivesTheImageWithoutExif)
{
    // The toolkit reads XPM; the metadata library does not know the format.
    ASSERT_TRUE(WriteFixture(File("icon.xpm"), 40, 30));
    // XPM to JPEG: the pixels decode, but the metadata library reads no block from the source.
    const Result result = Resize(File("icon.xpm"), File("icon.jpg"), 20, ResizeDimension::Width);
    // Written, and said to be: the image is there, only its Exif data is not.
    EXPECT_EQ(result.job.status, ResizeResult::Status::WrittenWithoutExif);
    EXPECT_TRUE(result.job.reason.Contains(wxT("metadata"))) << result.job.reason;
    // A written file: its one line is a warning.
    EXPECT_TRUE(result.errors.empty());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_TRUE(result.warnings[0].Contains(File("icon.xpm"))) << result.warnings[0];
    EXPECT_TRUE(result.warnings[0].Contains(wxT("metadata"))) << result.warnings[0];
    qlImage written;
    ASSERT_TRUE(LoadImage(File("icon.jpg"), written));
    EXPECT_EQ(written.GetWidth(), 20);
    const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(File("icon.jpg"));
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->exifData().empty());
}

TEST_F(ResizeFileTest, AFileWhoseMetadataTheLibraryCannotReadIsWrittenAndSaidToBe)
{
    // A BigTIFF fixture, which the next line requires the metadata library to fail on.
    ASSERT_TRUE(WriteBigTiffFixture(File("big.tif"), 90, 60));
    ASSERT_FALSE(ReadMetadata(File("big.tif"))) << "the fixture must defeat the metadata library";
    for (const char* output : {"out.jpg", "out.tif"})
    {
        SCOPED_TRACE(output);
        const Result result = Resize(File("big.tif"), File(output), 45, ResizeDimension::Width);
        // Written, with a status that says the Exif data could not come along; IsWritten still
        // holds.
        EXPECT_EQ(result.job.status, ResizeResult::Status::WrittenWithoutExif);
        EXPECT_TRUE(result.job.IsWritten());
        EXPECT_TRUE(result.job.reason.Contains(File("big.tif"))) << result.job.reason;
        // 90 x 60 scaled to width 45 gives 45 x 30.
        EXPECT_EQ(result.job.targetWidth, 45);
        EXPECT_EQ(result.job.targetHeight, 30);
        qlImage written;
        ASSERT_TRUE(LoadImage(File(output), written));
        EXPECT_EQ(written.GetWidth(), 45);
    }
}

TEST_F(ResizeFileTest, APaddedProfileReachesEveryOutputWhole)
{
    // The profile's header declares fewer bytes than the tag holds; the
    // loader keeps them all, and so must every output, Exif or not.
    std::string padded = FakeProfile(7268);
    // Pads the 7268-byte profile with NULs to 8188 bytes.
    padded.resize(8188, '\0');
    const Exiv2::ExifData camera = CameraExif(120, 80);
    FixtureOptions options;
    options.profile = padded;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(File("in.tif"), 120, 80, options));
    // The same padded profile in a BigTIFF, whose metadata the library cannot read, so the profile
    // must reach the output without that library.
    ASSERT_TRUE(WriteBigTiffFixture(File("big.tif"), 120, 80, padded));
    for (const char* source : {"in.tif", "big.tif"})
    {
        qlImage loaded;
        ASSERT_TRUE(LoadImage(File(source), loaded));
        // The loader must keep all 8188 bytes before the outputs are judged.
        ASSERT_EQ(Profile(loaded), padded) << source;
        for (const char* output : {"out.jpg", "out.tif"})
        {
            SCOPED_TRACE(std::string(source) + " -> " + output);
            const Result result = Resize(File(source), File(output), 60, ResizeDimension::Width);
            EXPECT_TRUE(result.job.IsWritten());
            qlImage written;
            ASSERT_TRUE(LoadImage(File(output), written));
            EXPECT_TRUE(Profile(written) == padded)
                << Profile(written).size() << " bytes instead of " << padded.size();
        }
    }
}

TEST_F(ResizeFileTest, MetadataThatCannotBeWrittenKeepsTheSavedImage)
{
    const Exiv2::ExifData camera = CameraExif(120, 80);
    FixtureOptions options;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(File("in.jpg"), 120, 80, options));
    // Formats the image saves to that take no metadata.
    for (const char* output : {"out.bmp", "out.xpm"})
    {
        SCOPED_TRACE(output);
        const Result result = Resize(File("in.jpg"), File(output), 60, ResizeDimension::Width);
        // The image is written and the Exif is not; the status and one warning say so, with no
        // error.
        EXPECT_EQ(result.job.status, ResizeResult::Status::WrittenWithoutMetadata);
        EXPECT_TRUE(result.job.reason.Contains(wxT("metadata could not be written")))
            << result.job.reason;
        EXPECT_TRUE(result.errors.empty());
        ASSERT_EQ(result.warnings.size(), 1u);
        EXPECT_TRUE(result.warnings[0].Contains(File(output))) << result.warnings[0];
        EXPECT_TRUE(result.warnings[0].Contains(wxT("metadata could not be written")))
            << result.warnings[0];
        qlImage written;
        ASSERT_TRUE(LoadImage(File(output), written));
        EXPECT_EQ(written.GetWidth(), 60);
    }
}

TEST_F(ResizeFileTest, NonAsciiPathsKeepTheirExif)
{
    // Non-ASCII UTF-8 bytes in the folder, the source's name and the output's name.
    ASSERT_TRUE(wxFileName::Mkdir(File("caf\xc3\xa9")));
    const wxString source =
        File("caf\xc3\xa9") + wxT("/") + wxString::FromUTF8("\xe5\x86\x99\xe7\x9c\x9f.jpg");
    const wxString output = File("r\xc3\xa9sum\xc3\xa9.jpg");
    const Exiv2::ExifData camera = CameraExif(600, 400);
    FixtureOptions options;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(source, 600, 400, options));

    // 600 x 400 scaled to width 300.
    const Result result = Resize(source, output, 300, ResizeDimension::Width);
    EXPECT_TRUE(result.ok);
    const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(output);
    ASSERT_TRUE(metadata);
    ExpectSize(metadata->exifData(), "Exif.Photo.PixelXDimension", 300);
    EXPECT_EQ(SoftwareOf(metadata->exifData()), PIXMORA_TITLE " " PIXMORA_VERSION);
}

// The bytes composed in memory are those the toolkit's save by file name
// writes: saving the decoded output again by name gives the same file.
TEST_F(ResizeFileTest, OutputBytesAreThoseOfTheToolkitsSaveByName)
{
    ASSERT_TRUE(WriteFixture(File("in.jpg"), 90, 60));
    // Formats without a quality setting, so the saved bytes depend only on the pixels and the
    // encoder.
    for (const char* output : {"out.png", "out.xpm", "out.tif", "out.bmp"})
    {
        SCOPED_TRACE(output);
        EXPECT_TRUE(Resize(File("in.jpg"), File(output), 45, ResizeDimension::Width).ok);
        qlImage written;
        ASSERT_TRUE(LoadImage(File(output), written));
        TempDir again;
        // Saving the decoded output by name gives a second file to compare with the job's bytes.
        ASSERT_TRUE(written.SaveFile(again.File(output)));
        EXPECT_TRUE(ReadFileBytes(again.File(output)) == ReadFileBytes(File(output)));
    }
}

TEST_F(ResizeFileTest, ExistingOutputKeepsItsPermissionBits)
{
    ASSERT_TRUE(WriteFixture(File("in.jpg"), 90, 60));
    // An existing output with permission bits 0640, which the job replaces.
    ASSERT_TRUE(WriteFileBytes(File("out.jpg"), "older"));
    ASSERT_EQ(::chmod(File("out.jpg").fn_str(), 0640), 0);
    EXPECT_TRUE(Resize(File("in.jpg"), File("out.jpg"), 45, ResizeDimension::Width).ok);
    struct stat info;
    ASSERT_EQ(::stat(File("out.jpg").fn_str(), &info), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits of st_mode.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Source and destination the same folder: the photo being replaced is the
// user's only copy, so a failed write must leave it as it was.
TEST_F(ResizeFileTest, AFailedWriteOverTheSourceLeavesItByteIdentical)
{
    const Exiv2::ExifData camera = CameraExif(400, 300);
    FixtureOptions options;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(File("only.jpg"), 400, 300, options));
    const std::string original = ReadFileBytes(File("only.jpg"));

    Result result;
    {
        // The limit is the source's size; it ends with the block, before the checks run.
        FileSizeLimit limit(original.size());
        ASSERT_TRUE(limit.Ok());
        // 400 wide scaled up to 1600 at quality 100, which is expected to need more bytes than the
        // limit allows.
        result = Resize(File("only.jpg"), File("only.jpg"), 1600, ResizeDimension::Width,
                        InterpolatorSetting::Normal, 100);
    }
    EXPECT_EQ(result.job.status, ResizeResult::Status::NotWritten);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_TRUE(result.errors[0].Contains(File("only.jpg"))) << result.errors[0];
    EXPECT_TRUE(ReadFileBytes(File("only.jpg")) == original);
    // The source is the only entry, so no temporary file remains.
    EXPECT_EQ(Entries(), std::vector<std::string>{"only.jpg"});
}

TEST_F(ResizeFileTest, AFullDiskUnderTheSourceLeavesItByteIdentical)
{
    // Mounts a 1 MiB tmpfs over the test folder. Without root, or when the mount fails, the test
    // is skipped.
    if (::geteuid() != 0 || ::mount("tmpfs", m_folder.Path().fn_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "needs root to mount a 1 MiB tmpfs";
    struct Unmount
    {
        std::string where;
        // Detaches the mount when the test ends, including after an early return from a failed
        // ASSERT.
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{std::string(m_folder.Path().fn_str())};

    ASSERT_TRUE(WriteFixture(File("only.jpg"), 800, 600));
    const std::string original = ReadFileBytes(File("only.jpg"));
    // 800 x 600 scaled to 3200 wide at quality 100, expected to need more than the 1 MiB the mount
    // holds.
    const Result result = Resize(File("only.jpg"), File("only.jpg"), 3200, ResizeDimension::Width,
                                 InterpolatorSetting::Normal, 100);
    EXPECT_EQ(result.job.status, ResizeResult::Status::NotWritten);
    ASSERT_EQ(result.errors.size(), 1u);
    // The error must carry the system's text for a full device.
    EXPECT_TRUE(result.errors[0].Contains(wxT("No space left on device"))) << result.errors[0];
    EXPECT_TRUE(ReadFileBytes(File("only.jpg")) == original);
    EXPECT_EQ(Entries(), std::vector<std::string>{"only.jpg"});
}

} // namespace

namespace
{

TEST_F(ResizeFileTest, ExifThumbnailGoesIntoJpegOutputsButNotIntoTiffOnes)
{
    // A 160 x 120 JPEG whose bytes become the camera Exif's thumbnail.
    ASSERT_TRUE(WriteFixture(File("thumb.jpg"), 160, 120));
    const std::string thumbnail = ReadFileBytes(File("thumb.jpg"));
    Exiv2::ExifData camera = CameraExif(640, 480);
    Exiv2::ExifThumb(camera).setJpegThumbnail(
        reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
        static_cast<long>(thumbnail.size()));
    FixtureOptions options;
    options.exif = &camera;
    ASSERT_TRUE(WriteFixture(File("camera.jpg"), 640, 480, options));

    for (const char* output : {"out.jpg", "out.tif"})
    {
        SCOPED_TRACE(output);
        EXPECT_TRUE(Resize(File("camera.jpg"), File(output), 320, ResizeDimension::Width).ok);
        const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(File(output));
        ASSERT_TRUE(metadata);
        // A thumbnail counts as present when copying it yields any bytes.
        const bool hasThumbnail = Exiv2::ExifThumbC(metadata->exifData()).copy().size_ > 0;
        // Kept in a JPEG output and dropped from a TIFF one; the camera's Make tag is in both.
        EXPECT_EQ(hasThumbnail, wxString(output).EndsWith(wxT(".jpg")));
        EXPECT_EQ(metadata->exifData()["Exif.Image.Make"].toString(), "Quillon");
    }
}

} // namespace

namespace
{

/// The job as plain steps, one after another: the whole source decoded
/// through the registry, resampled whole, saved by the toolkit and given
/// its Exif data. What ResizeFile writes must be these bytes.
std::string PlainResize(const wxString& source, const wxString& output,
                        const ResizeRequest& request)
{
    qlImage image;
    // Returns the empty string when the source does not load, and again when saving fails below;
    // the caller treats empty as failure.
    if (!LoadImage(source, image))
        return std::string();
    const std::string profile = Profile(image);
    // The profile is taken off before resampling and set again on the resized image.
    image.SetICCProfile(nullptr, 0);
    const TargetSize size =
        ComputeTargetSize(image.GetWidth(), image.GetHeight(), request.value, request.dimension);
    // The filter depends on the interpolator setting and on the source and target widths.
    const InterpolatorFilter filter =
        MapInterpolator(request.interpolator, image.GetWidth(), size.width);
    qlImage resized =
        ResampleImage({}, image, static_cast<int>(size.width), static_cast<int>(size.height),
                      filter.radius, FilterKernel::Kaiser, filter.kernelParameter);
    // The resized image is marked greyscale when the source was.
    resized.SetGreyscale(image.IsGreyscale());
    // Called only with outputs whose extension names a format, so the result is dereferenced
    // directly.
    const ImageFormat format = *ImageFormatOfPath(output);
    if (format == ImageFormat::Jpeg)
        resized.SetOption(wxIMAGE_OPTION_QUALITY, request.quality);
    resized.SetICCProfile(reinterpret_cast<const unsigned char*>(profile.data()),
                          static_cast<std::uint32_t>(profile.size()));
    const std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(source);
    // These formats' encoders write the Exif block they are given.
    const bool encoderWritesExif = EncoderWritesMetadata(format);
    // Exif goes to the encoder only when there is a non-empty block. It is first brought up to the
    // new size, then encoded in the source's byte order.
    if (encoderWritesExif && metadata && !metadata->exifData().empty())
    {
        UpdateExif(metadata->exifData(), static_cast<int>(size.width),
                   static_cast<int>(size.height));
        Exiv2::Blob blob;
        // Encodes the Exif data alone, with no other data passed.
        Exiv2::ExifParser::encode(blob, nullptr, 0, metadata->byteOrder(), metadata->exifData());
        resized.SetExif(std::string(blob.begin(), blob.end()));
    }
    ByteOutputStream stream;
    if (!resized.SaveFile(stream, InfoOf(format).type))
        return std::string();
    std::string bytes = stream.TakeBytes();
    // For the other formats the Exif block is added to the encoded bytes afterwards, with the same
    // profile passed along.
    if (!encoderWritesExif && metadata && !metadata->exifData().empty())
    {
        UpdateExif(metadata->exifData(), static_cast<int>(size.width),
                   static_cast<int>(size.height));
        OutputMetadata exifOnly;
        exifOnly.exif = metadata->exifData();
        // Only Exif is put in exifOnly, so the source's XMP, IPTC and comment are not written
        // here.
        bytes = WriteMetadataToBytes(bytes, exifOnly,
                                     std::vector<unsigned char>(profile.begin(), profile.end()));
    }
    return bytes;
}

TEST(ResizeFilePipeline, WritesTheBytesOfThePlainSteps)
{
    // ResizeFile resamples a JPEG's top rows while its bottom is decoded,
    // through a ring of a few blocks' rows, and encodes a JPEG output's top
    // rows while its bottom is computed; other sources come whole.
    enum class Kind
    {
        Camera,      // RGB JPEG with Exif data and a profile
        Cmyk,        // Adobe CMYK JPEG, no metadata
        Progressive, // progressive gray JPEG
        Tiff,        // RGB TIFF with Exif data and a profile
    };
    struct Case
    {
        Kind kind;
        int width, height;
        int value;
        ResizeDimension dimension;
        InterpolatorSetting interpolator;
        const char* output;
    };
    // Sizes from 333 x 517 to 200 x 3000 across each source kind, the four size modes, the three
    // interpolators and five output formats.
    const Case kCases[] = {
        {Kind::Camera, 900, 700, 300, ResizeDimension::Width, InterpolatorSetting::Normal,
         "out.jpg"},
        {Kind::Camera, 400, 900, 1200, ResizeDimension::Height, InterpolatorSetting::Sharper,
         "out.tif"},
        {Kind::Camera, 640, 480, 50, ResizeDimension::Percent, InterpolatorSetting::Smoother,
         "out.jpg"},
        {Kind::Camera, 300, 2000, 41, ResizeDimension::ShorterSide, InterpolatorSetting::Normal,
         "out.png"},
        // A block reads far more rows than the ring would hold: all are held.
        {Kind::Camera, 200, 3000, 60, ResizeDimension::LongerSide, InterpolatorSetting::Sharper,
         "out.jpg"},
        {Kind::Cmyk, 333, 517, 100, ResizeDimension::Width, InterpolatorSetting::Normal, "out.jpg"},
        {Kind::Progressive, 500, 375, 499, ResizeDimension::Width, InterpolatorSetting::Smoother,
         "out.jpg"},
        {Kind::Tiff, 360, 240, 170, ResizeDimension::Width, InterpolatorSetting::Normal, "out.jpg"},
        // Encoders that write the Exif block themselves.
        {Kind::Camera, 320, 240, 100, ResizeDimension::Width, InterpolatorSetting::Normal,
         "out.webp"},
        {Kind::Progressive, 320, 240, 100, ResizeDimension::Width, InterpolatorSetting::Normal,
         "out.jxl"},
    };
    TempDir folder;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " + c.output +
                     " (" + std::to_string(int(c.kind)) + ")");
        // The Tiff kind gets a .tif source and the others a .jpg one, all in one folder reused
        // from case to case.
        const wxString source = folder.File(c.kind == Kind::Tiff ? wxT("in.tif") : wxT("in.jpg"));
        const Exiv2::ExifData camera = CameraExif(c.width, c.height);
        FixtureOptions options;
        options.exif = &camera;
        // Used only by the Camera and Tiff cases; the directly encoded JPEGs carry no Exif data
        // and no profile.
        options.profile = FakeProfile(900);
        if (c.kind == Kind::Camera || c.kind == Kind::Tiff)
            ASSERT_TRUE(WriteFixture(source, c.width, c.height, options));
        else
        {
            JpegEncoding encoding;
            encoding.width = std::uint32_t(c.width);
            encoding.height = std::uint32_t(c.height);
            // 4 input components for the CMYK case, 1 for the others.
            encoding.inputSpace = c.kind == Kind::Cmyk ? 4 : 1;
            encoding.progressive = c.kind == Kind::Progressive;
            // A gradient that differs per channel; the cast keeps the low eight bits, so the
            // values wrap every 256.
            encoding.sample = [](std::uint32_t x, std::uint32_t y, int channel)
            { return static_cast<unsigned char>(x * 3 + y * 5 + unsigned(channel) * 60); };
            ASSERT_TRUE(WriteFileBytes(source, EncodeJpegToMemory(encoding)));
        }
        ResizeRequest request;
        request.value = c.value;
        request.dimension = c.dimension;
        request.interpolator = c.interpolator;
        const wxString output = folder.File(wxString::FromUTF8(c.output));
        // The job writes first; PlainResize then reads the same source and output path to compute
        // the bytes the job should have written.
        EXPECT_TRUE(ResizeFile(source, output, request).IsWritten());
        const std::string plain = PlainResize(source, output, request);
        ASSERT_FALSE(plain.empty());
        // The file must equal the plain steps' bytes exactly.
        EXPECT_TRUE(ReadFileBytes(output) == plain);
    }
}

} // namespace

namespace
{

// Puts the two-byte mark FF FE first, then each byte followed by a zero byte, so "ab" becomes FF
// FE 61 00 62 00. This gives UTF-16 only for ASCII input.
std::string Utf16Le(const std::string& ascii)
{
    std::string wide = "\xFF\xFE";
    for (char c : ascii)
        wide += std::string{c, '\0'};
    return wide;
}

} // namespace

// XMP may be UTF-16 in a JPEG, or end in a NUL; PNG's iTXt and every other
// container of ours hold UTF-8, which is what every output gets.
TEST_F(ResizeFileTest, XmpInUtf16OrEndingInANulIsWrittenAsUtf8)
{
    // A complete ASCII packet with the xmp:Label property that the checks read back.
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Label='Quillon'/></rdf:RDF>"
        "</x:xmpmeta><?xpacket end='w'?>";
    const std::string signature("http://ns.adobe.com/xap/1.0/", 29);
    ASSERT_TRUE(WriteFixture(File("plain.jpg"), 64, 48));
    const std::string plain = ReadFileBytes(File("plain.jpg"));
    struct Case
    {
        const char* name;
        std::string xmp;
    };
    // The same packet once as UTF-16 and once with a trailing NUL.
    const Case cases[] = {
        {"UTF-16", Utf16Le(packet)},
        {"a trailing NUL", packet + std::string(1, '\0')},
    };
    for (const Case& c : cases)
        for (const char* output : {"out.png", "out.webp", "out.jpg"})
        {
            SCOPED_TRACE(std::string(c.name) + " to " + output);
            // in.jpg is rebuilt for each case and output, with the packet in its own segment after
            // the signature.
            ASSERT_TRUE(
                WriteFileBytes(File("in.jpg"), WithJpegSegment(plain, 0xE1, signature + c.xmp)));
            const Result result = Resize(File("in.jpg"), File(output), 32, ResizeDimension::Width);
            EXPECT_TRUE(result.ok);
            const std::unique_ptr<Exiv2::Image> written = ReadMetadata(File(output));
            ASSERT_TRUE(written);
            const std::string& xmp = written->xmpPacket();
            // The output's packet starts with the processing instruction, holds no NUL, and still
            // yields the label.
            EXPECT_EQ(xmp.compare(0, 9, "<?xpacket"), 0) << xmp;
            EXPECT_EQ(xmp.find('\0'), std::string::npos);
            EXPECT_EQ(written->xmpData()["Xmp.xmp.Label"].toString(), "Quillon");
        }
}

// The decoder's recovery from damage travels from its thread to the result,
// in its words; a sound file and an undamaged read say nothing of it.
TEST_F(ResizeFileTest, ADamagedSourceIsWrittenAndSaidSoUnlessRefused)
{
    ASSERT_TRUE(WriteFixture(File("sound.jpg"), 240, 160));
    const std::string whole = ReadFileBytes(File("sound.jpg"));
    // The first half of a sound JPEG, which the decoder reads only by recovering from the damage.
    ASSERT_TRUE(WriteFileBytes(File("cut.jpg"), whole.substr(0, whole.size() / 2)));
    struct Case
    {
        const char* source;
        bool refuse;
        ResizeResult::Status status;
        bool outputExists;
    };
    // A sound file is Written whether or not damage is refused; the cut file is written with the
    // damaged-source status, or not at all when damage is refused.
    const Case cases[] = {
        {"sound.jpg", false, ResizeResult::Status::Written, true},
        {"sound.jpg", true, ResizeResult::Status::Written, true},
        {"cut.jpg", false, ResizeResult::Status::WrittenFromDamagedSource, true},
        {"cut.jpg", true, ResizeResult::Status::NotWritten, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.source) + (c.refuse ? " refused" : ""));
        // Removed before each case, so the existence check sees only that case's output.
        wxRemoveFile(File("out.jpg"));
        ResizeRequest request;
        request.value = 120;
        request.refuseDamagedSource = c.refuse;
        const Result result = Resize(File(c.source), File("out.jpg"), request);
        EXPECT_EQ(result.job.status, c.status);
        EXPECT_EQ(wxFileExists(File("out.jpg")), c.outputExists);
        const bool damaged = std::string(c.source) == "cut.jpg";
        // The damage text holds the decoder's words only for the cut file.
        EXPECT_EQ(result.job.damage.Contains(wxT("premature end")), damaged) << result.job.damage;
        // The remaining checks concern the cut file alone.
        if (!damaged)
            continue;
        // The reason names the source and quotes the damage text.
        EXPECT_TRUE(result.job.reason.Contains(File(c.source))) << result.job.reason;
        EXPECT_TRUE(result.job.reason.Contains(result.job.damage)) << result.job.reason;
        // Written: one warning; refused: one error, the reason.
        EXPECT_EQ(result.warnings.size(), c.refuse ? 0u : 1u);
        EXPECT_EQ(result.errors.size(), c.refuse ? 1u : 0u);
    }
}
