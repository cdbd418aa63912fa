#pragma once

#include <png.h>

struct PNGErrorManager;

/// libpng's write structure with the information of the file it writes,
/// made together and freed together.
class PNGWriteStruct
{
public:
    /// errors takes the structure's errors and warnings; it must outlive it.
    explicit PNGWriteStruct(PNGErrorManager* errors) noexcept;
    ~PNGWriteStruct();
    PNGWriteStruct(const PNGWriteStruct&) = delete;
    PNGWriteStruct& operator=(const PNGWriteStruct&) = delete;

    /// False when the library had no memory for them.
    bool IsOk() const { return m_png != nullptr && m_info != nullptr; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info = nullptr;
};
