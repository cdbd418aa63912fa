#pragma once

#include <png.h>

/// Where the errors and warnings of one libpng read or write go: a fatal
/// error keeps its reason here and jumps back to the structure's png_jmpbuf,
/// so no object with a destructor may live between that recovery point and
/// any library call. Warnings go to the toolkit's verbose log, under the
/// libraries' component, and nowhere otherwise; nothing reaches the
/// standard error stream.
struct PNGErrorManager
{
    /// The library's own words for the error that ended the call (English);
    /// empty while there is none.
    char reason[256];
    /// Its latest warning, so that a caller can say why a chunk was left out.
    char lastWarning[256];
    bool verbose;
};

/// Clears the texts; warnings are logged only when verbose.
void ResetPNGErrorManager(PNGErrorManager* manager, bool verbose) noexcept;

/// The callbacks to hand to png_create_read_struct and _write_struct, with
/// the manager as their error pointer.
extern "C" PNG_NORETURN void PNGErrorToReason(png_structp png, png_const_charp message) noexcept;
extern "C" void PNGWarningToLog(png_structp png, png_const_charp message) noexcept;

/// Logs text as the library's warnings are logged, for a failure the caller
/// chooses to pass over.
void LogPNGWarning(const PNGErrorManager& manager, const char* text) noexcept;
