#include "codecs/jpeg/qlJPEGHandler.h"

#include "codecs/ImageFormat.h"
#include "codecs/common/CmykConversion.h"
#include "codecs/common/DecodeLimits.h"
#include "codecs/common/DecodedRows.h"
#include "codecs/common/ReadExifOrientation.h"
#include "codecs/common/RowProgress.h"
#include "codecs/jpeg/CmykToRgb.h"
#include "codecs/jpeg/CompactJPEG.h"
#include "codecs/jpeg/JPEGErrorManager.h"
#include "codecs/jpeg/JPEGScanLimit.h"
#include "codecs/jpeg/JPEGStreamDestination.h"
#include "codecs/jpeg/JPEGStreamSource.h"
#include "codecs/jpeg/ReadICCProfile.h"
#include "codecs/jpeg/WriteICCProfile.h"
#include "codecs/qlImage.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stream.h>

#include <jerror.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

wxIMPLEMENT_DYNAMIC_CLASS(qlJPEGHandler, wxImageHandler);

namespace
{

// Why a load was refused before its picture was decoded.
enum class JpegRefusal
{
    None,
    TooManyPixels,
    TooMuchMemory,
    TooLittleData,
    NoMemoryForImage, // the header was fine, the image buffer was refused
    Abandoned,        // the reader of the rows gave up: nothing to report
};

// Everything one decode needs, as plain data, so that the function holding
// the recovery point has nothing to destroy when the library jumps back.
struct JpegLoad
{
    jpeg_decompress_struct cinfo;
    JPEGErrorManager error;
    JPEGScanLimit scanLimit;
    wxInputStream* stream;
    // The rows go into image, or, when rows is set, to rows one at a time.
    wxImage* image;
    DecodedRows* rows;
    bool verbose;
    // The profile of the decoded pixels, malloc'd, freed by the caller.
    unsigned char* profile;
    unsigned int profileLength;
    // Made by the caller, prepared here once the source's profile is known.
    CmykConversion* conversion;
    bool greyscale;
    unsigned int orientation; // the Exif tag's value, 1 when none
    // What the header declares, for the message of a refusal.
    JpegRefusal refusal;
    unsigned int width;
    unsigned int height;
    std::uint64_t dataBytes;
};

struct JpegSave
{
    jpeg_compress_struct cinfo;
    JPEGErrorManager error;
    wxOutputStream* stream;
    const wxImage* image;
    bool greyscale;
    // When set, each row is written only once it says the row is final.
    RowProgress* rowsReady;
    bool abandoned;
    bool verbose;
    const unsigned char* profile;
    unsigned int profileLength;
    // Options read before the call, so that no toolkit string is needed here.
    bool hasQuality;
    int quality;
    bool hasDensity;
    unsigned int densityX;
    unsigned int densityY;
    bool hasUnit;
    unsigned int unit;
    // The compact encoder instead of the library's defaults.
    bool compact;
    bool compactBaseline;
};

bool IsCmykSpace(J_COLOR_SPACE space)
{
    return space == JCS_CMYK || space == JCS_YCCK;
}

// The coefficients of every block, which the library keeps whole when the
// picture comes in more than one scan.
std::uint64_t CoefficientBufferBytes(j_decompress_ptr cinfo)
{
    if (!jpeg_has_multiple_scans(cinfo))
        return 0;
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
    {
        const jpeg_component_info& component = cinfo->comp_info[c];
        const std::uint64_t h = static_cast<std::uint64_t>(component.h_samp_factor);
        const std::uint64_t v = static_cast<std::uint64_t>(component.v_samp_factor);
        const std::uint64_t across = (component.width_in_blocks + h - 1) / h * h;
        const std::uint64_t down = (component.height_in_blocks + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// Huffman coding spends at least one bit on the DC difference of every
// block of every component, in sequential and progressive files alike.
std::uint64_t BlocksOfAllComponents(j_decompress_ptr cinfo)
{
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        blocks += std::uint64_t(cinfo->comp_info[c].width_in_blocks) *
                  cinfo->comp_info[c].height_in_blocks;
    return blocks;
}

// The bytes from the end of the headers to the end of the stream, or the
// largest value when the stream cannot tell its length.
std::uint64_t BytesAfterHeaders(j_decompress_ptr cinfo, wxInputStream* stream)
{
    const wxFileOffset length = stream->GetLength();
    const wxFileOffset position = stream->TellI();
    if (length == wxInvalidOffset || position == wxInvalidOffset)
        return UINT64_MAX;
    const wxFileOffset consumed = position - static_cast<wxFileOffset>(cinfo->src->bytes_in_buffer);
    return consumed >= length ? 0 : static_cast<std::uint64_t>(length - consumed);
}

// Decides from the header, before any buffer for the picture exists.
JpegRefusal JudgeDeclaredImage(JpegLoad* load)
{
    j_decompress_ptr cinfo = &load->cinfo;
    jpeg_calc_output_dimensions(cinfo);
    load->width = cinfo->output_width;
    load->height = cinfo->output_height;
    const std::uint64_t pixels = std::uint64_t(load->width) * load->height;
    const std::uint64_t work = CoefficientBufferBytes(cinfo);
    switch (DecodeLimits::Judge(load->width, load->height, pixels * 3, work))
    {
    case DecodeLimits::Verdict::TooManyPixels:
        return JpegRefusal::TooManyPixels;
    case DecodeLimits::Verdict::TooMuchMemory:
        return JpegRefusal::TooMuchMemory;
    case DecodeLimits::Verdict::Fits:
        break;
    }
    // Arithmetic coding can spend far less than a bit on a block, so a
    // short arithmetic-coded file may well hold a large plain picture.
    if (!cinfo->arith_code)
    {
        load->dataBytes = BytesAfterHeaders(cinfo, load->stream);
        if (DecodeLimits::HoldsFarTooLittleData(pixels,
                                                DecodeLimits::SaturatingProduct(load->dataBytes, 8),
                                                BlocksOfAllComponents(cinfo)))
            return JpegRefusal::TooLittleData;
    }
    // Two pictures decoded at once share the budget.
    if (load->rows != nullptr && !load->rows->Reserve(pixels * 3 + work))
        return JpegRefusal::Abandoned;
    // The library's own pools stay within the same budget.
    const std::uint64_t budget = DecodeLimits::MemoryBudget();
    cinfo->mem->max_memory_to_use =
        budget > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(budget);
    return JpegRefusal::None;
}

// Where the pixels change colour space their profile changes with them: a
// CMYK picture whose CMYK profile the library can use is converted through
// it and described as sRGB; any other gets the plain formula and no
// profile, as none describes what the formula gives.
void ChooseCmykConversion(JpegLoad* load) noexcept
{
    unsigned char* source = load->profile;
    const unsigned int sourceLength = load->profileLength;
    load->profile = nullptr;
    load->profileLength = 0;
    // Photoshop writes inverted CMYK, and the Adobe marker with it.
    const bool inverted = load->cinfo.saw_Adobe_marker != 0;
    if (source != nullptr && load->conversion->Open(source, sourceLength, inverted))
    {
        const std::vector<unsigned char>& srgb = load->conversion->OutputProfile();
        load->profile = static_cast<unsigned char*>(std::malloc(srgb.size()));
        if (load->profile != nullptr)
        {
            std::memcpy(load->profile, srgb.data(), srgb.size());
            load->profileLength = static_cast<unsigned int>(srgb.size());
        }
        else
            load->conversion->Close();
    }
    std::free(source);
}

// A load that ends early leaves the stream just after the bytes the library
// consumed, as a finished one does; the source's term callback does that
// and may run twice.
void RewindStreamSource(j_decompress_ptr cinfo)
{
    if (cinfo->src != nullptr)
        (*cinfo->src->term_source)(cinfo);
}

// The steps of DecodeJpeg, below its recovery point: the library may jump
// out of any of them, so they too hold plain data and raw pointers only.

// Reads the header and the markers kept beside it.
void ReadJpegHeader(JpegLoad* load)
{
    j_decompress_ptr cinfo = &load->cinfo;
    jpeg_create_decompress(cinfo);
    AttachJPEGStreamSource(cinfo, load->stream);
    AttachJPEGScanLimit(cinfo, &load->scanLimit);
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    load->orientation = ReadExifOrientation(cinfo);
    ReadICCProfile(cinfo, &load->profile, &load->profileLength);
    load->greyscale = cinfo->jpeg_color_space == JCS_GRAYSCALE;
}

// Tells the rows' reader what the header says and has it choose the
// scale; false when it gave up instead.
bool AskTheReader(JpegLoad* load)
{
    j_decompress_ptr cinfo = &load->cinfo;
    // The library hands the rows over as stored.
    DecodedOrientation orientation;
    orientation.tag = ExifOrientationFromTag(load->orientation);
    load->rows->SetOrientation(orientation);
    load->rows->SetGreyscale(load->greyscale);
    // The reader chooses the scale from the whole size; the library's
    // scaled inverse transforms then make the smaller picture.
    const int scale =
        load->rows->AskScale(static_cast<int>(load->width), static_cast<int>(load->height),
                             load->profile, load->profileLength);
    if (scale == 0)
        return false;
    cinfo->scale_num = 1;
    cinfo->scale_denom = static_cast<unsigned int>(scale);
    return true;
}

// Where the decoded rows go once the output size is known: the rows, or
// the image's buffer, returned. False, with the refusal set, when neither
// can take them.
bool MakeRoom(JpegLoad* load, unsigned char*& imageData)
{
    const int width = static_cast<int>(load->cinfo.output_width);
    const int height = static_cast<int>(load->cinfo.output_height);
    imageData = nullptr;
    if (load->rows != nullptr)
    {
        if (load->rows->Begin(width, height, load->profile, load->profileLength))
            return true;
        load->refusal = JpegRefusal::Abandoned;
        return false;
    }
    wxImage* image = load->image;
    // Every row is written below, and a failed load destroys the image, so
    // the buffer need not be cleared first.
    qlImage::CreateUninitialised(*image, width, height);
    if (!image->IsOk())
    {
        load->refusal = JpegRefusal::NoMemoryForImage;
        return false;
    }
    image->SetMask(false);
    imageData = image->GetData();
    return true;
}

// Decodes every row into the rows or imageData; false, with the refusal
// set, when the rows' reader gave up.
bool ReadJpegRows(JpegLoad* load, unsigned char* imageData, bool cmyk)
{
    j_decompress_ptr cinfo = &load->cinfo;
    const size_t width = cinfo->output_width;
    const size_t height = cinfo->output_height;
    const size_t rowBytes = width * static_cast<size_t>(cinfo->output_components);
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 static_cast<JDIMENSION>(rowBytes), 1);
    while (cinfo->output_scanline < height)
    {
        const JDIMENSION y = cinfo->output_scanline;
        unsigned char* out = load->rows != nullptr ? load->rows->Row(static_cast<int>(y))
                                                   : imageData + size_t(y) * width * 3;
        if (out == nullptr)
        {
            load->refusal = JpegRefusal::Abandoned;
            return false;
        }
        if (cmyk)
        {
            jpeg_read_scanlines(cinfo, row, 1);
            if (load->conversion->IsOpen())
                load->conversion->Convert(row[0], out, static_cast<std::uint32_t>(width));
            else
                for (size_t x = 0; x < width; ++x, out += 3)
                    CmykToRgb(row[0] + 4 * x, out);
        }
        else
        {
            // RGB rows go straight to their place: no copy of 3 bytes a pixel.
            JSAMPROW direct = out;
            jpeg_read_scanlines(cinfo, &direct, 1);
        }
        if (load->rows != nullptr)
            load->rows->Publish(static_cast<int>(cinfo->output_scanline));
    }
    return true;
}

// Holds the recovery point; plain data and raw pointers only.
bool DecodeJpeg(JpegLoad* load) noexcept
{
    j_decompress_ptr cinfo = &load->cinfo;
    cinfo->err = SetupJPEGErrorManager(&load->error, load->verbose);
    if (setjmp(load->error.setjmpBuffer))
    {
        RewindStreamSource(cinfo);
        return false;
    }
    ReadJpegHeader(load);
    const bool cmyk = IsCmykSpace(cinfo->out_color_space);
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    load->refusal = JudgeDeclaredImage(load);
    if (load->refusal == JpegRefusal::None && cmyk)
        ChooseCmykConversion(load);
    if (load->refusal == JpegRefusal::None && load->rows != nullptr && !AskTheReader(load))
        load->refusal = JpegRefusal::Abandoned;
    if (load->refusal != JpegRefusal::None)
    {
        RewindStreamSource(cinfo);
        return false;
    }
    jpeg_start_decompress(cinfo);
    unsigned char* imageData = nullptr;
    if (!MakeRoom(load, imageData) || !ReadJpegRows(load, imageData, cmyk))
    {
        RewindStreamSource(cinfo);
        return false;
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool EncodeJpeg(JpegSave* save) noexcept
{
    j_compress_ptr cinfo = &save->cinfo;
    cinfo->err = SetupJPEGErrorManager(&save->error, save->verbose);
    if (setjmp(save->error.setjmpBuffer))
        return false;

    jpeg_create_compress(cinfo);
    AttachJPEGStreamDestination(cinfo, save->stream);

    const wxImage* image = save->image;
    cinfo->image_width = static_cast<JDIMENSION>(image->GetWidth());
    cinfo->image_height = static_cast<JDIMENSION>(image->GetHeight());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    // The library takes the grey of equal channels, which is their value.
    if (save->greyscale)
        jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);

    if (save->hasQuality)
        jpeg_set_quality(cinfo, save->quality, TRUE);
    if (save->hasDensity)
    {
        cinfo->X_density = static_cast<UINT16>(save->densityX);
        cinfo->Y_density = static_cast<UINT16>(save->densityY);
    }
    if (save->hasUnit)
        cinfo->density_unit = static_cast<UINT8>(save->unit);

    if (save->compact)
    {
        const CompactJpegPixels pixels = {image->GetData(), image->GetWidth(), image->GetHeight(),
                                          save->rowsReady};
        CompactJpegChoice choice;
        choice.progressive = !save->compactBaseline;
        // The library's own default when none is given.
        choice.quality = save->hasQuality ? save->quality : 75;
        save->abandoned =
            !WriteCompactJpeg(cinfo, pixels, choice, save->profile, save->profileLength);
        return !save->abandoned;
    }

    jpeg_start_compress(cinfo, TRUE);
    if (save->profile != nullptr)
        WriteICCProfile(cinfo, save->profile, save->profileLength);

    const size_t stride = static_cast<size_t>(image->GetWidth()) * 3;
    unsigned char* data = image->GetData();
    while (cinfo->next_scanline < cinfo->image_height)
    {
        if (save->rowsReady != nullptr &&
            !save->rowsReady->WaitForRows(static_cast<int>(cinfo->next_scanline) + 1))
        {
            save->abandoned = true;
            return false;
        }
        JSAMPROW row = data + size_t(cinfo->next_scanline) * stride;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Releases the library object however the decode or encode ended.
template <typename Record, void (*Destroy)(Record*)> class JpegObjectGuard
{
public:
    explicit JpegObjectGuard(Record* cinfo) : m_cinfo(cinfo) {}
    ~JpegObjectGuard()
    {
        // jpeg_destroy ignores an object that was never created (no memory
        // manager yet), so this is safe on every path.
        Destroy(m_cinfo);
    }
    JpegObjectGuard(const JpegObjectGuard&) = delete;
    JpegObjectGuard& operator=(const JpegObjectGuard&) = delete;

private:
    Record* m_cinfo;
};

// The library's own words for one of its messages with one number.
wxString LibraryMessage(int code, int number)
{
    jpeg_error_mgr errors;
    jpeg_std_error(&errors);
    errors.msg_code = code;
    errors.msg_parm.i[0] = number;
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = &errors;
    char text[JMSG_LENGTH_MAX];
    (*errors.format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
    return wxString::FromAscii(text);
}

void LogSaveFailure(const wxString& reason)
{
    wxLogError(_("JPEG: Couldn't save image (%s)."), reason);
}

void LogNoMemory()
{
    wxLogError(_("JPEG: not enough memory to load the image."));
}

// One line that says why: the size or data the file declares, the memory
// that was refused, or the library's own reason for giving up on it.
void LogLoadFailure(const JpegLoad& load)
{
    switch (load.refusal)
    {
    case JpegRefusal::TooManyPixels:
        wxLogError(wxT("%s"), DecodeLimits::Describe(DecodeLimits::Verdict::TooManyPixels,
                                                     wxT("JPEG"), load.width, load.height));
        return;
    case JpegRefusal::TooMuchMemory:
        wxLogError(wxT("%s"), DecodeLimits::Describe(DecodeLimits::Verdict::TooMuchMemory,
                                                     wxT("JPEG"), load.width, load.height));
        return;
    case JpegRefusal::TooLittleData:
        wxLogError(_("JPEG: the file declares %u x %u pixels but holds only %llu bytes of image "
                     "data."),
                   load.width, load.height, static_cast<unsigned long long>(load.dataBytes));
        return;
    case JpegRefusal::NoMemoryForImage:
        LogNoMemory();
        return;
    case JpegRefusal::None:
        break;
    case JpegRefusal::Abandoned:
        return;
    }
    if (load.scanLimit.exceeded)
        wxLogError(_("JPEG: image of %u x %u pixels has too many scans (stopped at scan %d)."),
                   load.width, load.height, load.scanLimit.lastScan);
    else if (JPEGRanOutOfMemory(load.error))
        LogNoMemory();
    else
        wxLogError(_("JPEG: Couldn't load - file is probably corrupted (%s)."),
                   wxString::FromAscii(load.error.reason));
}

} // namespace

qlJPEGHandler::qlJPEGHandler()
{
    IdentifyHandler(*this, ImageFormat::Jpeg);
}

bool qlJPEGHandler::LoadFile(wxImage* image, wxInputStream& stream, bool verbose, int)
{
    image->Destroy();
    return Load(image, nullptr, stream, verbose);
}

bool qlJPEGHandler::LoadRows(wxInputStream& stream, DecodedRows& rows, bool verbose)
{
    return Load(nullptr, &rows, stream, verbose);
}

bool qlJPEGHandler::Load(wxImage* image, DecodedRows* rows, wxInputStream& stream, bool verbose)
{
    // Outside the function that holds the recovery point, which may not own it.
    CmykConversion conversion;
    JpegLoad load;
    std::memset(&load, 0, sizeof load);
    load.conversion = &conversion;
    load.stream = &stream;
    load.image = image;
    load.rows = rows;
    load.verbose = verbose;

    bool ok;
    {
        JpegObjectGuard<jpeg_decompress_struct, jpeg_destroy_decompress> guard(&load.cinfo);
        ok = DecodeJpeg(&load);
    }

    if (load.profile != nullptr)
    {
        if (auto* target = dynamic_cast<qlImage*>(image))
            target->SetICCProfile(load.profile, load.profileLength);
        std::free(load.profile);
    }
    if (auto* target = dynamic_cast<qlImage*>(image))
        target->SetGreyscale(ok && load.greyscale);
    if (ok && load.error.damage[0] != '\0')
    {
        if (rows != nullptr)
            rows->ReportDamage(load.error.damage);
        else if (auto* target = dynamic_cast<qlImage*>(image))
            target->SetDamage(load.error.damage);
    }
    if (!ok)
    {
        if (verbose)
            LogLoadFailure(load);
        if (image != nullptr && image->IsOk())
            image->Destroy();
    }
    return ok;
}

bool qlJPEGHandler::SaveFile(wxImage* image, wxOutputStream& stream, bool verbose)
{
    return Save(image, nullptr, stream, verbose);
}

bool qlJPEGHandler::SaveRows(wxImage* image, wxOutputStream& stream, RowProgress& rowsReady,
                             bool verbose)
{
    return Save(image, &rowsReady, stream, verbose);
}

bool qlJPEGHandler::Save(wxImage* image, RowProgress* rowsReady, wxOutputStream& stream,
                         bool verbose)
{
    JpegSave save;
    std::memset(&save, 0, sizeof save);
    save.stream = &stream;
    save.image = image;
    save.rowsReady = rowsReady;
    save.verbose = verbose;

    save.hasQuality = image->HasOption(wxT("quality"));
    save.quality = image->GetOptionInt(wxT("quality"));

    unsigned int densityX = 0, densityY = 0;
    if (image->HasOption(wxT("ResolutionX")) && image->HasOption(wxT("ResolutionY")))
    {
        densityX = static_cast<unsigned int>(image->GetOptionInt(wxT("ResolutionX")));
        densityY = static_cast<unsigned int>(image->GetOptionInt(wxT("ResolutionY")));
    }
    else
    {
        densityX = densityY = static_cast<unsigned int>(image->GetOptionInt(wxT("Resolution")));
    }
    // Densities are 16 bits in the JFIF marker; a cut-off 0 means none.
    densityX &= 0xFFFF;
    densityY &= 0xFFFF;
    save.hasDensity = densityX != 0 && densityY != 0;
    save.densityX = densityX;
    save.densityY = densityY;
    save.hasUnit = image->HasOption(wxT("ResolutionUnit"));
    save.unit = static_cast<unsigned int>(image->GetOptionInt(wxT("ResolutionUnit"))) & 0xFF;
    save.compact = image->GetOptionInt(qlImageHandler::CompactJpegOption) != 0;
    save.compactBaseline = image->GetOptionInt(qlImageHandler::CompactJpegBaselineOption) != 0;

    if (auto* source = dynamic_cast<qlImage*>(image))
    {
        save.greyscale = source->IsGreyscale();
        if (source->GetICCProfileLength() > kICCMaxJpegProfileLength)
        {
            wxLogWarning(_("JPEG: ICC profile of %u bytes is too large to embed; image "
                           "saved without it."),
                         static_cast<unsigned int>(source->GetICCProfileLength()));
        }
        else if (source->GetICCProfileLength() > 0)
        {
            save.profile = source->GetICCProfile();
            save.profileLength = source->GetICCProfileLength();
        }
    }

    bool ok;
    {
        JpegObjectGuard<jpeg_compress_struct, jpeg_destroy_compress> guard(&save.cinfo);
        ok = EncodeJpeg(&save);
    }
    // Only the library's fatal error fails an encode, so its reason is there.
    if (!ok && !save.abandoned && verbose)
        LogSaveFailure(wxString::FromAscii(save.error.reason));
    return ok;
}

bool qlJPEGHandler::RefusesSize(long long width, long long height, bool verbose) const
{
    // The library's check when compression starts, with its message.
    if (width <= JPEG_MAX_DIMENSION && height <= JPEG_MAX_DIMENSION)
        return false;
    if (verbose)
        LogSaveFailure(LibraryMessage(JERR_IMAGE_TOO_BIG, JPEG_MAX_DIMENSION));
    return true;
}

bool qlJPEGHandler::DoCanRead(wxInputStream& stream)
{
    unsigned char header[2];
    if (!stream.Read(header, 2))
        return false;
    return header[0] == 0xFF && header[1] == 0xD8;
}
