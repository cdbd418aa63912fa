#include "codecs/qlImage.h"
#include "job/ResizeFile.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <cstdlib>
#include <string>

namespace
{

/// Opaque red on the left half; on the right, transparent pixels whose
/// colour is blue: a colour nobody sees, which must not show at the edge.
wxString WriteRedBesideHiddenBlue(const TempDir& folder)
{
    wxImage image(40, 40);
    image.SetAlpha();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const bool red = x < 20;
            image.SetRGB(x, y, red ? 255 : 0, 0, red ? 0 : 255);
            image.SetAlpha(x, y, red ? 255 : 0);
        }
    const wxString path = folder.File("in.png");
    EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    return path;
}

TEST(AlphaResize, IsKeptWhereTheFormatHoldsItAndLaidOnWhiteForJpeg)
{
    TempDir folder;
    const wxString source = WriteRedBesideHiddenBlue(folder);
    ResizeRequest request;
    request.value = 20;
    for (const char* name : {"out.png", "out.tif", "out.jpg"})
    {
        SCOPED_TRACE(name);
        const wxString output = folder.File(name);
        ASSERT_TRUE(ResizeFile(source, output, request).IsWritten());
        qlImage image;
        ASSERT_TRUE(LoadImage(output, image));
        ASSERT_EQ(image.GetWidth(), 20);
        const bool jpeg = std::string(name) == "out.jpg";
        EXPECT_EQ(image.HasAlpha(), !jpeg);
        // JPEG's own error is a few levels; the lossless ones are exact
        // where the picture is flat.
        const int tolerance = jpeg ? 8 : 0;
        for (int x = 0; x < 20; ++x)
        {
            const int r = image.GetRed(x, 10), g = image.GetGreen(x, 10), b = image.GetBlue(x, 10);
            const int a = jpeg ? 255 : image.GetAlpha(x, 10);
            if (x < 8)
            {
                EXPECT_NEAR(r, 255, tolerance) << x;
                EXPECT_NEAR(g, 0, tolerance) << x;
                EXPECT_EQ(a, 255) << x;
            }
            // Beyond the edge: white under JPEG, nothing elsewhere.
            const int far = jpeg ? b : 255 - a;
            EXPECT_TRUE(x < 12 || std::abs(far - 255) <= tolerance) << x << ": " << far;
            // Red over white has no blue of its own (G = B); a kept edge
            // shows none of the hidden blue.
            const int blueBleed = jpeg ? std::abs(b - g) : (a > 0 ? b : 0);
            EXPECT_LE(blueBleed, jpeg ? tolerance : 1) << x;
        }
    }
}

/// A patterned picture, with an alpha channel opaque everywhere or none.
wxString WritePattern(const TempDir& folder, const char* name, bool opaqueAlpha)
{
    wxImage image(57, 43);
    if (opaqueAlpha)
        image.SetAlpha();
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 57; ++x)
        {
            image.SetRGB(x, y, static_cast<unsigned char>(x * 37 ^ y * 11),
                         static_cast<unsigned char>(x * 5 + y * 3),
                         static_cast<unsigned char>(y * 7));
            if (opaqueAlpha)
                image.SetAlpha(x, y, 255);
        }
    const wxString path = folder.File(name);
    EXPECT_TRUE(image.SaveFile(path, wxBITMAP_TYPE_PNG));
    return path;
}

// Rows handed over with an alpha channel that turns out to hide nothing end
// as the picture without it: the same bytes in every format, no alpha kept.
TEST(AlphaResize, AnAlphaChannelThatHidesNothingGivesTheBytesOfThePictureWithoutIt)
{
    TempDir folder;
    const wxString withAlpha = WritePattern(folder, "alpha.png", true);
    const wxString without = WritePattern(folder, "plain.png", false);
    for (const char* name : {"out.png", "out.tif", "out.jpg", "out.webp"})
        for (const int width : {20, 57, 90})
        {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(width));
            ResizeRequest request;
            request.value = width;
            const wxString fromAlpha = folder.File(wxString("a-") + name);
            const wxString fromPlain = folder.File(wxString("p-") + name);
            ASSERT_TRUE(ResizeFile(withAlpha, fromAlpha, request).IsWritten());
            ASSERT_TRUE(ResizeFile(without, fromPlain, request).IsWritten());
            const std::string a = ReadFileBytes(fromAlpha);
            ASSERT_FALSE(a.empty());
            EXPECT_TRUE(a == ReadFileBytes(fromPlain));
        }
}

} // namespace
