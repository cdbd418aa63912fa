#pragma once

#include <cstdarg>
#include <string>

/// libtiff's process-wide diagnostics, routed into the toolkit's log. The
/// library's own text is dropped: only the module and a fixed line show.
extern "C" void TIFFWarningToLog(const char* module, const char* format, va_list args) noexcept;
extern "C" void TIFFErrorToLog(const char* module, const char* format, va_list args) noexcept;

/// While it lives, keeps the library's words for the first error reported
/// on this thread: the library's picture reader goes on past a strip or
/// tile it cannot read, and says so only there.
class TIFFDamageWatch
{
public:
    TIFFDamageWatch() noexcept;
    ~TIFFDamageWatch();
    TIFFDamageWatch(const TIFFDamageWatch&) = delete;
    TIFFDamageWatch& operator=(const TIFFDamageWatch&) = delete;

    /// Empty while no error was reported.
    std::string Words() const { return m_words; }

    /// Keeps the library's message, formatted, unless one is kept already.
    void Keep(const char* module, const char* format, va_list args) noexcept;

private:
    char m_words[256];
    TIFFDamageWatch* m_outer;
};
