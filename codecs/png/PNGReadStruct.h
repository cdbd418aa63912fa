#pragma once

#include <png.h>

struct PNGErrorManager;

/// libpng's read structure with the information of the chunks before the
/// image and of those after it, made together and freed together.
class PNGReadStruct
{
public:
    /// errors takes the structure's errors and warnings; it must outlive it.
    explicit PNGReadStruct(PNGErrorManager* errors) noexcept;
    ~PNGReadStruct();
    PNGReadStruct(const PNGReadStruct&) = delete;
    PNGReadStruct& operator=(const PNGReadStruct&) = delete;

    /// False when the library had no memory for them.
    bool IsOk() const { return m_png != nullptr && m_info != nullptr && m_endInfo != nullptr; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }
    png_infop EndInfo() const { return m_endInfo; }

private:
    png_structp m_png;
    png_infop m_info = nullptr;
    png_infop m_endInfo = nullptr;
};
