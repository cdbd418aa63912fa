#include "codecs/png/PNGErrorManager.h"

#include "codecs/common/LibraryMessages.h"

// Defined before the toolkit's log header so that its macros use it.
#define wxLOG_COMPONENT PIXMORA_LIBRARY_LOG_COMPONENT

#include <wx/intl.h>
#include <wx/log.h>

#include <cstring>

namespace
{

void KeepText(char (&target)[256], png_const_charp message) noexcept
{
    std::strncpy(target, message != nullptr ? message : "", sizeof target - 1);
    target[sizeof target - 1] = '\0';
}

} // namespace

void ResetPNGErrorManager(PNGErrorManager* manager, bool verbose) noexcept
{
    manager->reason[0] = '\0';
    manager->lastWarning[0] = '\0';
    manager->verbose = verbose;
}

// The reason is kept for the caller's error line, which names what failed;
// logging it here as well would only repeat it.
extern "C" void PNGErrorToReason(png_structp png, png_const_charp message) noexcept
{
    auto* manager = static_cast<PNGErrorManager*>(png_get_error_ptr(png));
    KeepText(manager->reason, message);
    png_longjmp(png, 1);
}

extern "C" void PNGWarningToLog(png_structp png, png_const_charp message) noexcept
{
    auto* manager = static_cast<PNGErrorManager*>(png_get_error_ptr(png));
    KeepText(manager->lastWarning, message);
    LogPNGWarning(*manager, message);
}

void LogPNGWarning(const PNGErrorManager& manager, const char* text) noexcept
{
    if (!manager.verbose)
        return;
    try
    {
        wxLogVerbose(_("PNG library warning: %s"), wxString::FromAscii(text));
    }
    catch (...)
    {
        // Nothing may be thrown through the library's frames; a warning
        // that cannot be logged is dropped.
    }
}
