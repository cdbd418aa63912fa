#include "codecs/heif/HeifHandles.h"

namespace
{

// The one heif_init of the process, matched by the one heif_deinit at exit.
class HeifLibraryHold
{
public:
    HeifLibraryHold() { heif_init(nullptr); }
    ~HeifLibraryHold() { heif_deinit(); }
    HeifLibraryHold(const HeifLibraryHold&) = delete;
    HeifLibraryHold& operator=(const HeifLibraryHold&) = delete;
};

} // namespace

void HoldHeifLibrary() noexcept
{
    static HeifLibraryHold hold;
}

std::string HeifErrorText(const heif_error& error)
{
    std::string text = error.message != nullptr ? error.message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}
