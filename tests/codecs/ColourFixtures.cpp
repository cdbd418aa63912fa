#include "tests/codecs/ColourFixtures.h"

#include "tests/support/EncodeJpegToMemory.h"

#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <jpeglib.h>
#include <memory>
#include <stdlib.h>
#include <unistd.h>

namespace
{

struct ProfileCloser
{
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter
{
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

std::string Saved(cmsHPROFILE profile)
{
    cmsUInt32Number length = 0;
    if (profile == nullptr || !cmsSaveProfileToMem(profile, nullptr, &length))
        return std::string();
    std::string bytes(length, '\0');
    cmsSaveProfileToMem(profile, &bytes[0], &length);
    return bytes;
}

// The press: inks spread (dot gain), magenta and yellow absorb a little of
// their neighbours' light, and black is not quite black.
void PressRgb(const double ink[4], double rgb[3])
{
    double spread[4];
    for (int i = 0; i < 4; ++i)
        spread[i] = 1.0 - std::pow(1.0 - ink[i], 1.6);
    const double paper = 0.96 * (1.0 - 0.92 * spread[3]);
    rgb[0] = paper * (1.0 - spread[0]) * (1.0 - 0.08 * spread[1]);
    rgb[1] = paper * (1.0 - spread[1]) * (1.0 - 0.15 * spread[0]);
    rgb[2] = paper * (1.0 - spread[2]) * (1.0 - 0.25 * spread[1]) * (1.0 - 0.1 * spread[0]);
}

struct Samplers
{
    cmsHTRANSFORM rgbToLab;
    cmsHTRANSFORM labToRgb;
};

int CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* samplers = static_cast<const Samplers*>(cargo);
    double ink[4], rgb[3];
    for (int i = 0; i < 4; ++i)
        ink[i] = in[i] / 65535.0;
    PressRgb(ink, rgb);
    cmsCIELab lab;
    cmsDoTransform(samplers->rgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

// The way back: grey component replacement, good enough for a table.
int LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const auto* samplers = static_cast<const Samplers*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(samplers->labToRgb, &lab, rgb, 1);
    double cmy[3], k = 1.0;
    for (int i = 0; i < 3; ++i)
    {
        cmy[i] = 1.0 - std::fmin(std::fmax(rgb[i], 0.0), 1.0);
        k = std::fmin(k, cmy[i]);
    }
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<cmsUInt16Number>(k < 1.0 ? (cmy[i] - k) / (1.0 - k) * 65535.0 : 0);
    out[3] = static_cast<cmsUInt16Number>(k * 65535.0);
    return 1;
}

void WriteDescription(cmsHPROFILE profile, const wchar_t* text)
{
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(description, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
}

/// The bytes of a TIFF that write puts into a fresh file; empty when the
/// file cannot be made.
std::string WrittenTiff(const std::function<void(TIFF*)>& write)
{
    char path[] = "/tmp/pixmora-colour-XXXXXX";
    const int descriptor = mkstemp(path);
    if (descriptor < 0)
        return std::string();
    close(descriptor);
    {
        std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path, "w"),
                                                    [](TIFF* t) { TIFFClose(t); });
        if (!tiff)
        {
            unlink(path);
            return std::string();
        }
        write(tiff.get());
    }
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(path);
    return bytes;
}

} // namespace

std::string MakeCmykProfile()
{
    Profile srgb(cmsCreate_sRGBProfile());
    Profile lab(cmsCreateLab4Profile(nullptr));
    Transform rgbToLab(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, 0));
    Transform labToRgb(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_DBL,
                                          INTENT_RELATIVE_COLORIMETRIC, 0));
    Samplers samplers{rgbToLab.get(), labToRgb.get()};

    Profile press(cmsCreateProfilePlaceholder(nullptr));
    cmsSetProfileVersion(press.get(), 4.3);
    cmsSetDeviceClass(press.get(), cmsSigOutputClass);
    cmsSetColorSpace(press.get(), cmsSigCmykData);
    cmsSetPCS(press.get(), cmsSigLabData);
    WriteDescription(press.get(), L"Pixmora test press");
    cmsWriteTag(press.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());

    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* toLabTable = cmsStageAllocCLut16bit(nullptr, 7, 4, 3, nullptr);
    cmsStageSampleCLut16bit(toLabTable, CmykToLab, &samplers, 0);
    // Version 4 tables take curves on both sides of the grid: identities.
    cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(toLab, cmsAT_END, toLabTable);
    cmsPipelineInsertStage(toLab, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipeline* toCmyk = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* toCmykTable = cmsStageAllocCLut16bit(nullptr, 11, 3, 4, nullptr);
    cmsStageSampleCLut16bit(toCmykTable, LabToCmyk, &samplers, 0);
    cmsPipelineInsertStage(toCmyk, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(toCmyk, cmsAT_END, toCmykTable);
    cmsPipelineInsertStage(toCmyk, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsWriteTag(press.get(), cmsSigAToB0Tag, toLab);
    cmsWriteTag(press.get(), cmsSigBToA0Tag, toCmyk);
    cmsPipelineFree(toLab);
    cmsPipelineFree(toCmyk);
    return Saved(press.get());
}

std::string MakeGreyProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return Saved(grey.get());
}

std::string MakeLabProfile()
{
    Profile lab(cmsCreateLab4Profile(nullptr));
    return Saved(lab.get());
}

std::string MakeSrgbProfile()
{
    Profile srgb(cmsCreate_sRGBProfile());
    return Saved(srgb.get());
}

std::string ProfileSpace(const std::string& profile)
{
    return profile.size() >= 20 ? profile.substr(16, 4) : std::string();
}

const std::vector<CmykInk>& TestPatches()
{
    static const std::vector<CmykInk> patches = {
        {0, 0, 0, 0},   {191, 173, 171, 230}, {255, 0, 0, 0},   {0, 255, 0, 0},
        {0, 0, 255, 0}, {0, 255, 255, 0},     {20, 80, 100, 5}, {120, 60, 90, 140},
    };
    return patches;
}

std::vector<unsigned char> ReferenceRgb(const std::string& profile, const CmykInk& ink)
{
    Profile cmyk(
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    Profile srgb(cmsCreate_sRGBProfile());
    Transform transform(cmsCreateTransform(cmyk.get(), TYPE_CMYK_8, srgb.get(), TYPE_RGB_8,
                                           INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION));
    const unsigned char samples[4] = {ink.c, ink.m, ink.y, ink.k};
    std::vector<unsigned char> rgb(3);
    if (transform)
        cmsDoTransform(transform.get(), samples, rgb.data(), 1);
    return rgb;
}

double DeltaE(const unsigned char* rgb, const unsigned char* otherRgb)
{
    Profile srgb(cmsCreate_sRGBProfile());
    Profile lab(cmsCreateLab4Profile(nullptr));
    Transform toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_8, lab.get(), TYPE_Lab_DBL,
                                       INTENT_RELATIVE_COLORIMETRIC, 0));
    cmsCIELab a, b;
    cmsDoTransform(toLab.get(), rgb, &a, 1);
    cmsDoTransform(toLab.get(), otherRgb, &b, 1);
    return cmsDeltaE(&a, &b);
}

std::string MakeCmykJpeg(CmykJpegKind kind, int side, const std::string& profile)
{
    const std::vector<CmykInk>& patches = TestPatches();
    JpegEncoding encoding;
    encoding.width = static_cast<std::uint32_t>(side * static_cast<int>(patches.size()));
    encoding.height = static_cast<std::uint32_t>(side);
    encoding.inputSpace = JCS_CMYK;
    encoding.storedSpace = kind == CmykJpegKind::AdobeYcck ? JCS_YCCK : JCS_CMYK;
    encoding.quality = 98;
    encoding.fullChroma = true;
    const bool inverted = kind != CmykJpegKind::Plain;
    encoding.sample = [&patches, side, inverted](std::uint32_t x, std::uint32_t, int channel)
    {
        const CmykInk& ink = patches[x / static_cast<std::uint32_t>(side)];
        const unsigned char amounts[4] = {ink.c, ink.m, ink.y, ink.k};
        return static_cast<unsigned char>(inverted ? 255 - amounts[channel] : amounts[channel]);
    };
    std::string marker("ICC_PROFILE", 12);
    marker += '\1';
    marker += '\1';
    encoding.markers.push_back({JPEG_APP0 + 2, marker + profile});
    std::string jpeg = EncodeJpegToMemory(encoding);
    if (kind != CmykJpegKind::Plain)
        return jpeg;
    // libjpeg always writes the Adobe marker for CMYK: the plain file goes
    // without it.
    for (std::size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;)
    {
        const std::size_t length = static_cast<unsigned char>(jpeg[at + 2]) * 256u +
                                   static_cast<unsigned char>(jpeg[at + 3]);
        if (static_cast<unsigned char>(jpeg[at + 1]) == 0xEE)
            return jpeg.erase(at, 2 + length);
        at += 2 + length;
    }
    return jpeg;
}

std::string MakeCmykTiff(int side, const std::string& profile, bool separatePlanes)
{
    const std::vector<CmykInk>& patches = TestPatches();
    const std::uint32_t width = static_cast<std::uint32_t>(side * static_cast<int>(patches.size()));
    const std::uint32_t height = static_cast<std::uint32_t>(side);
    return WrittenTiff(
        [&](TIFF* t)
        {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
            TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                         separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
            TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()),
                         profile.data());
            std::vector<unsigned char> row(std::size_t(width) * 4);
            for (int plane = 0; plane < (separatePlanes ? 4 : 1); ++plane)
                for (std::uint32_t y = 0; y < height; ++y)
                {
                    for (std::uint32_t x = 0; x < width; ++x)
                    {
                        const CmykInk& ink = patches[x / static_cast<std::uint32_t>(side)];
                        const unsigned char amounts[4] = {ink.c, ink.m, ink.y, ink.k};
                        for (int c = 0; c < 4; ++c)
                            row[separatePlanes ? c * width + x : x * 4 + c] = amounts[c];
                    }
                    TIFFWriteScanline(t, row.data() + (separatePlanes ? plane * width : 0), y,
                                      static_cast<std::uint16_t>(plane));
                }
        });
}

unsigned char GreyAt(int x, int y)
{
    return static_cast<unsigned char>((x * 9 + y * 5) % 256);
}

std::string MakeGreyTiff(int bits, bool minIsWhite, const std::string& profile, int width,
                         int height)
{
    return WrittenTiff(
        [&](TIFF* t)
        {
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                         minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(height));
            if (!profile.empty())
                TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(profile.size()), profile.data());
            std::vector<std::uint16_t> row16(static_cast<std::size_t>(width));
            std::vector<unsigned char> row8(static_cast<std::size_t>(width));
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    row8[std::size_t(x)] = GreyAt(x, y);
                    row16[std::size_t(x)] = static_cast<std::uint16_t>(GreyAt(x, y) * 257);
                }
                TIFFWriteScanline(t, bits == 16 ? static_cast<void*>(row16.data()) : row8.data(),
                                  std::uint32_t(y), 0);
            }
        });
}
