#include "codecs/jpeg/CompactJPEG.h"

#include "codecs/common/RowProgress.h"
#include "codecs/jpeg/JPEGBlockTransform.h"
#include "codecs/jpeg/WriteICCProfile.h"

#include <jerror.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace
{

constexpr int kMaxComponents = 3;

// Spectral selection only, the luma's AC in three bands: on photographs as
// small as the library's simple progression with successive approximation
// (smaller on detailed ones), at about half its encoding time, as each
// coefficient is coded in one scan. The luma's DC has a scan of its own:
// there each block's DC is predicted from its left neighbour, where the
// interleaved order of 4:2:0 predicts half of them from a diagonal one
// (0.7-1.1% fewer bytes at qualities 60-80).
const jpeg_scan_info kColourScans[] = {
    {1, {0}, 0, 0, 0, 0},   {2, {1, 2}, 0, 0, 0, 0}, {1, {0}, 1, 2, 0, 0},  {1, {0}, 3, 9, 0, 0},
    {1, {0}, 10, 63, 0, 0}, {1, {1}, 1, 63, 0, 0},   {1, {2}, 1, 63, 0, 0},
};
const jpeg_scan_info kGreyScans[] = {
    {1, {0}, 0, 0, 0, 0},
    {1, {0}, 1, 2, 0, 0},
    {1, {0}, 3, 9, 0, 0},
    {1, {0}, 10, 63, 0, 0},
};

unsigned int CeilDiv(unsigned int a, unsigned int b)
{
    return (a + b - 1) / b;
}

// The library's pool memory, released with the compression object.
unsigned char* PoolBytes(j_compress_ptr cinfo, std::size_t bytes)
{
    return static_cast<unsigned char*>(
        (*cinfo->mem->alloc_large)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, bytes));
}

// The steps of WriteCompactJpeg. The library may jump out of any of them
// (ERREXIT, or its own calls), so they hold plain data and raw pointers
// only.

// How each component is coded, and where its coefficients go.
struct CoefficientPlan
{
    int components;
    int maxH, maxV;
    unsigned int width, height;
    jvirt_barray_ptr arrays[kMaxComponents];
    unsigned int blocksAcross[kMaxComponents];
    unsigned int blocksDown[kMaxComponents];
    JpegBlocks::Divisors divisors[kMaxComponents];
    int loneOnes[kMaxComponents];
};
static_assert(std::is_trivially_destructible<CoefficientPlan>::value,
              "jumped over by the library's errors");

// The largest sampling factors; halving both ways or not at all is the
// rule the handler has always used, and any other an error.
void CheckSampling(j_compress_ptr cinfo, CoefficientPlan& plan)
{
    plan.components = cinfo->num_components;
    if (plan.components != 1 && plan.components != kMaxComponents)
        ERREXIT1(cinfo, JERR_COMPONENT_COUNT, plan.components);
    plan.maxH = 1;
    plan.maxV = 1;
    for (int c = 0; c < plan.components; ++c)
    {
        plan.maxH = std::max(plan.maxH, cinfo->comp_info[c].h_samp_factor);
        plan.maxV = std::max(plan.maxV, cinfo->comp_info[c].v_samp_factor);
    }
    for (int c = 0; c < plan.components; ++c)
    {
        const jpeg_component_info& info = cinfo->comp_info[c];
        const int across = plan.maxH / info.h_samp_factor;
        if (plan.maxH % info.h_samp_factor != 0 || plan.maxV % info.v_samp_factor != 0 ||
            across != plan.maxV / info.v_samp_factor || across > 2)
            ERREXIT(cinfo, JERR_BAD_SAMPLING);
    }
}

// Each component's blocks and quantisation, and the library's
// arrays for its coefficients.
void PlanComponents(j_compress_ptr cinfo, const CompactJpegChoice& choice, CoefficientPlan& plan)
{
    for (int c = 0; c < plan.components; ++c)
    {
        const jpeg_component_info& info = cinfo->comp_info[c];
        plan.blocksAcross[c] =
            CeilDiv(plan.width * info.h_samp_factor, unsigned(plan.maxH) * DCTSIZE);
        plan.blocksDown[c] =
            CeilDiv(plan.height * info.v_samp_factor, unsigned(plan.maxV) * DCTSIZE);
        const JQUANT_TBL* table = cinfo->quant_tbl_ptrs[info.quant_tbl_no];
        if (table == nullptr)
            ERREXIT1(cinfo, JERR_NO_QUANT_TABLE, info.quant_tbl_no);
        std::uint16_t steps[DCTSIZE2];
        for (int k = 0; k < DCTSIZE2; ++k)
            steps[k] = table->quantval[k];
        JpegBlocks::PrepareDivisors(steps, plan.divisors[c],
                                    c == 0 ? choice.lumaRounding : choice.chromaRounding);
        plan.loneOnes[c] = c == 0 ? 0 : choice.chromaLoneOnes;
        plan.arrays[c] = (*cinfo->mem->request_virt_barray)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, FALSE,
            CeilDiv(plan.blocksAcross[c], info.h_samp_factor) * info.h_samp_factor,
            CeilDiv(plan.blocksDown[c], info.v_samp_factor) * info.v_samp_factor,
            static_cast<JDIMENSION>(info.v_samp_factor));
    }
    (*cinfo->mem->realize_virt_arrays)(reinterpret_cast<j_common_ptr>(cinfo));
}

// One MCU row's pixels from top on, padded to paddedWidth by repeating the
// last column and row, as the library does, into full-resolution planes.
// The conversion is per pixel, so the planes are padded after it.
void MakePlanes(const CompactJpegPixels& pixels, const CoefficientPlan& plan, unsigned int top,
                unsigned int mcuHeight, std::size_t paddedWidth, unsigned char* const* planes)
{
    const std::size_t stride = std::size_t(plan.width) * 3;
    for (unsigned int r = 0; r < mcuHeight; ++r)
    {
        const unsigned int y = top + r < plan.height ? top + r : plan.height - 1;
        const unsigned char* source = pixels.rgb + y * stride;
        const std::size_t at = r * paddedWidth;
        if (plan.components == 1)
            JpegBlocks::RgbToLuma(source, plan.width, planes[0] + at);
        else
            JpegBlocks::RgbToYcc(source, plan.width, planes[0] + at, planes[1] + at,
                                 planes[2] + at);
        for (int c = 0; c < plan.components; ++c)
            std::memset(planes[c] + at + plan.width, planes[c][at + plan.width - 1],
                        paddedWidth - plan.width);
    }
}

// A halved chroma plane of one MCU row into halved; below the picture the
// library repeats the last halved row, not the last full one.
void HalvePlane(const unsigned char* plane, const CoefficientPlan& plan, unsigned int mcuRow,
                unsigned int mcuHeight, std::size_t paddedWidth, unsigned char* halved)
{
    const std::size_t halvedStride = paddedWidth / 2;
    for (unsigned int r = 0; r < mcuHeight / 2; ++r)
        JpegBlocks::Downsample2x2(plane + 2 * r * paddedWidth, plane + (2 * r + 1) * paddedWidth,
                                  halvedStride, halved + r * halvedStride);
    const unsigned int rowsHalved = (plan.height + 1) / 2;
    const unsigned int firstRow = mcuRow * (mcuHeight / 2);
    for (unsigned int r = 0; r < mcuHeight / 2; ++r)
        if (firstRow + r >= rowsHalved)
            std::memcpy(halved + r * halvedStride,
                        halved + (rowsHalved - 1 - firstRow) * halvedStride, halvedStride);
}

// The DCT and quantisation of component c's blocks of one MCU row, from
// plane, into the library's arrays.
void QuantiseBlocks(j_compress_ptr cinfo, const CoefficientPlan& plan, int c, unsigned int mcuRow,
                    const unsigned char* plane, std::size_t planeStride)
{
    const jpeg_component_info& info = cinfo->comp_info[c];
    const unsigned int firstBlockRow = mcuRow * static_cast<unsigned int>(info.v_samp_factor);
    JBLOCKARRAY rows = (*cinfo->mem->access_virt_barray)(
        reinterpret_cast<j_common_ptr>(cinfo), plan.arrays[c], firstBlockRow,
        static_cast<JDIMENSION>(info.v_samp_factor), TRUE);
    for (int br = 0; br < info.v_samp_factor; ++br)
    {
        if (firstBlockRow + unsigned(br) >= plan.blocksDown[c])
            break;
        for (unsigned int bx = 0; bx < plan.blocksAcross[c]; ++bx)
        {
            std::int32_t dct[DCTSIZE2];
            JpegBlocks::ForwardDct(plane + std::size_t(br) * 8 * planeStride + bx * 8,
                                   static_cast<std::ptrdiff_t>(planeStride), dct);
            JpegBlocks::Quantise(dct, plan.divisors[c], rows[br][bx]);
            if (plan.loneOnes[c] > 0)
                JpegBlocks::ClearLoneOnes(rows[br][bx], plan.loneOnes[c]);
        }
    }
}

} // namespace

bool WriteCompactJpeg(j_compress_ptr cinfo, const CompactJpegPixels& pixels,
                      const CompactJpegChoice& choice, const unsigned char* profile,
                      unsigned int profileLength) noexcept
{
    if (choice.tunedTables)
    {
        unsigned int luma[DCTSIZE2];
        unsigned int chroma[DCTSIZE2];
        JpegBlocks::TunedTables(choice.quality, luma, chroma);
        jpeg_add_quant_table(cinfo, 0, luma, 100, TRUE);
        jpeg_add_quant_table(cinfo, 1, chroma, 100, TRUE);
    }
    CoefficientPlan plan{};
    CheckSampling(cinfo, plan);
    plan.width = static_cast<unsigned int>(pixels.width);
    plan.height = static_cast<unsigned int>(pixels.height);
    PlanComponents(cinfo, choice, plan);
    const unsigned int mcuWidth = 8 * plan.maxH;
    const unsigned int mcuHeight = 8 * plan.maxV;
    // Every full-resolution plane is padded to whole MCUs.
    const std::size_t paddedWidth = std::size_t(CeilDiv(plan.width, mcuWidth)) * mcuWidth;
    const unsigned int mcuRows = CeilDiv(plan.height, mcuHeight);

    // One MCU row of full-resolution planes, and the halved chroma.
    unsigned char* planes[kMaxComponents];
    for (int c = 0; c < plan.components; ++c)
        planes[c] = PoolBytes(cinfo, paddedWidth * mcuHeight);
    unsigned char* halved = PoolBytes(cinfo, paddedWidth / 2 * (mcuHeight / 2) + 1);
    for (unsigned int mcuRow = 0; mcuRow < mcuRows; ++mcuRow)
    {
        const unsigned int top = mcuRow * mcuHeight;
        const unsigned int needed = top + mcuHeight < plan.height ? top + mcuHeight : plan.height;
        if (pixels.rowsReady != nullptr && !pixels.rowsReady->WaitForRows(static_cast<int>(needed)))
            return false;
        MakePlanes(pixels, plan, top, mcuHeight, paddedWidth, planes);
        for (int c = 0; c < plan.components; ++c)
        {
            const bool halve = cinfo->comp_info[c].h_samp_factor != plan.maxH;
            if (halve)
                HalvePlane(planes[c], plan, mcuRow, mcuHeight, paddedWidth, halved);
            QuantiseBlocks(cinfo, plan, c, mcuRow, halve ? halved : planes[c],
                           halve ? paddedWidth / 2 : paddedWidth);
        }
    }

    cinfo->optimize_coding = TRUE;
    if (choice.progressive)
    {
        cinfo->scan_info = plan.components == 1 ? kGreyScans : kColourScans;
        cinfo->num_scans = static_cast<int>(plan.components == 1 ? std::size(kGreyScans)
                                                                 : std::size(kColourScans));
    }
    jpeg_write_coefficients(cinfo, plan.arrays);
    if (profile != nullptr)
        WriteICCProfile(cinfo, profile, profileLength);
    jpeg_finish_compress(cinfo);
    return true;
}
