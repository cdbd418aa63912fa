#include "codecs/common/LittleCmsHandles.h"

#include "codecs/common/LibraryMessages.h"

// Defined before the toolkit's log header so that its macros use it.
#define wxLOG_COMPONENT PIXMORA_LIBRARY_LOG_COMPONENT

#include <wx/intl.h>
#include <wx/log.h>

#include <mutex>

namespace
{

// The caller says what failed in its own words; the library's text only
// helps someone who asked for its chatter.
extern "C" void LittleCmsMessageToLog(cmsContext, cmsUInt32Number, const char* text) noexcept
{
    try
    {
        wxLogVerbose(_("Colour management library: %s"), wxString::FromUTF8(text));
    }
    catch (...)
    {
        // Nothing may be thrown through the library's frames.
    }
}

} // namespace

void RouteLittleCmsMessages() noexcept
{
    static std::once_flag routed;
    try
    {
        std::call_once(routed, [] { cmsSetLogErrorHandler(LittleCmsMessageToLog); });
    }
    catch (...)
    {
        // call_once failing leaves the library silent, which is its default.
    }
}
