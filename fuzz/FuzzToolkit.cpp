#include "fuzz/FuzzToolkit.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

void StartToolkitForFuzzing()
{
    static const bool started = []
    {
        wxInitialize();
        wxLog::EnableLogging(false);
        return true;
    }();
    (void)started;
}

int FuzzOneInput(FuzzCheck check, const std::uint8_t* data, std::size_t size,
                 unsigned long long declaredPixels)
{
    if (declaredPixels > kMaxFuzzedPixels)
        return -1;
    const std::string failure = check(data, size, false);
    if (!failure.empty())
    {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
