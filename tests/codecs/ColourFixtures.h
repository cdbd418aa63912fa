#pragma once

// ICC profiles and CMYK pictures made in code with LittleCMS, libjpeg and
// libtiff, for the codecs' and the job's colour tests.

#include <cstdint>
#include <string>
#include <vector>

/// A CMYK output profile (CMYK to Lab and back through small tables; one
/// JPEG marker holds it) of a
/// press with dot gain and impure inks, so that its colours are far from
/// the plain formula's.
std::string MakeCmykProfile();
/// LittleCMS's grey profile (D50, gamma 2.2), its Lab profile and its sRGB.
std::string MakeGreyProfile();
std::string MakeLabProfile();
std::string MakeSrgbProfile();

/// Header bytes 16 to 19: the profile's colour space ("RGB ", "GRAY").
std::string ProfileSpace(const std::string& profile);

/// Ink amounts, 0 (none) to 255 (full), one CMYK patch.
struct CmykInk
{
    unsigned char c, m, y, k;
};
/// Patches the colour tests read back: paper, rich black, pure inks, a
/// skin tone and a dark mix.
const std::vector<CmykInk>& TestPatches();

/// sRGB bytes LittleCMS itself makes of ink through profile (perceptual,
/// black point compensation).
std::vector<unsigned char> ReferenceRgb(const std::string& profile, const CmykInk& ink);
/// The CIE76 difference of two sRGB colours.
double DeltaE(const unsigned char* rgb, const unsigned char* otherRgb);

enum class CmykJpegKind
{
    Plain,    ///< no Adobe marker: the samples are the ink amounts
    Adobe,    ///< Adobe marker, inverted samples, as Photoshop writes them
    AdobeYcck ///< the same, stored as YCCK
};
/// A row of side x side patches of TestPatches(), with profile in APP2.
std::string MakeCmykJpeg(CmykJpegKind kind, int side, const std::string& profile);
/// The same as an 8-bit CMYK TIFF (one strip), planes together or apart.
std::string MakeCmykTiff(int side, const std::string& profile, bool separatePlanes);

/// The grey of the test pictures at (x, y), 0 to 255.
unsigned char GreyAt(int x, int y);
/// A one-channel TIFF of GreyAt (times 257 in 16 bits; counted from white
/// when minIsWhite), with profile when not empty.
std::string MakeGreyTiff(int bits, bool minIsWhite, const std::string& profile, int width,
                         int height);
