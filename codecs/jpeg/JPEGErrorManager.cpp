#include "codecs/jpeg/JPEGErrorManager.h"

#include "codecs/common/LibraryMessages.h"

// Defined before the toolkit's log header so that its macros use it.
#define wxLOG_COMPONENT PIXMORA_LIBRARY_LOG_COMPONENT

#include <wx/intl.h>
#include <wx/log.h>

#include <jerror.h>

namespace
{

// The reason is kept for the caller's error line, which names what failed;
// printing it here as well would only repeat it.
extern "C" void JPEGErrorExit(j_common_ptr cinfo) noexcept
{
    auto* manager = reinterpret_cast<JPEGErrorManager*>(cinfo->err);
    manager->fatalCode = cinfo->err->msg_code;
    (*cinfo->err->format_message)(cinfo, manager->reason);
    std::longjmp(manager->setjmpBuffer, 1);
}

extern "C" void JPEGMessageToLog(j_common_ptr cinfo) noexcept
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    try
    {
        wxLogVerbose(_("JPEG library warning: %s"), wxString::FromAscii(text));
    }
    catch (...)
    {
        // Nothing may be thrown through the library's frames; a warning
        // that cannot be logged is dropped.
    }
}

extern "C" void JPEGSilentMessage(j_common_ptr) noexcept {}

// The warnings after which the decoder fills in what it could not read.
// Others (a bad ICC marker, a JFIF version) leave every pixel as stored.
bool IsDamage(int code) noexcept
{
    switch (code)
    {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// The library's own emit_message prints only the first warning: each is
// looked at here, so that damage after a harmless warning is still seen.
extern "C" void JPEGEmitMessage(j_common_ptr cinfo, int level) noexcept
{
    jpeg_error_mgr* err = cinfo->err;
    if (level >= 0)
    {
        if (err->trace_level >= level)
            (*err->output_message)(cinfo);
        return;
    }
    auto* manager = reinterpret_cast<JPEGErrorManager*>(err);
    if (manager->damage[0] == '\0' && IsDamage(err->msg_code))
        (*err->format_message)(cinfo, manager->damage);
    if (err->num_warnings == 0)
        (*err->output_message)(cinfo);
    ++err->num_warnings;
}

} // namespace

jpeg_error_mgr* SetupJPEGErrorManager(JPEGErrorManager* manager, bool verbose) noexcept
{
    jpeg_error_mgr* pub = jpeg_std_error(&manager->pub);
    pub->error_exit = JPEGErrorExit;
    pub->output_message = verbose ? JPEGMessageToLog : JPEGSilentMessage;
    pub->emit_message = JPEGEmitMessage;
    manager->fatalCode = 0;
    manager->reason[0] = '\0';
    manager->damage[0] = '\0';
    return pub;
}

bool JPEGRanOutOfMemory(const JPEGErrorManager& manager) noexcept
{
    return manager.fatalCode == JERR_OUT_OF_MEMORY;
}
