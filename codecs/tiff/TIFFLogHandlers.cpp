#include "codecs/tiff/TIFFLogHandlers.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <cstdio>

namespace
{

thread_local TIFFDamageWatch* t_watch = nullptr;

} // namespace

extern "C" void TIFFWarningToLog(const char* module, const char*, va_list) noexcept
{
    if (module != nullptr)
        wxLogWarning(_("tiff module: %s"), wxString::FromAscii(module));
    wxLogWarning(_("TIFF library warning."));
}

extern "C" void TIFFErrorToLog(const char* module, const char* format, va_list args) noexcept
{
    if (t_watch != nullptr)
        t_watch->Keep(module, format, args);
    if (module != nullptr)
        wxLogError(_("tiff module: %s"), wxString::FromAscii(module));
    wxLogError(_("TIFF library error."));
}

TIFFDamageWatch::TIFFDamageWatch() noexcept : m_words{}, m_outer(t_watch)
{
    t_watch = this;
}

TIFFDamageWatch::~TIFFDamageWatch()
{
    t_watch = m_outer;
}

void TIFFDamageWatch::Keep(const char* module, const char* format, va_list args) noexcept
{
    if (m_words[0] != '\0')
        return;
    if (format != nullptr)
        std::vsnprintf(m_words, sizeof m_words, format, args);
    if (m_words[0] == '\0')
        std::snprintf(m_words, sizeof m_words, "%s", module != nullptr ? module : "error");
}
