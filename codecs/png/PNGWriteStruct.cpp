#include "codecs/png/PNGWriteStruct.h"

#include "codecs/png/PNGErrorManager.h"

PNGWriteStruct::PNGWriteStruct(PNGErrorManager* errors) noexcept
    : m_png(
          png_create_write_struct(PNG_LIBPNG_VER_STRING, errors, PNGErrorToReason, PNGWarningToLog))
{
    if (m_png != nullptr)
        m_info = png_create_info_struct(m_png);
}

PNGWriteStruct::~PNGWriteStruct()
{
    // Takes null pointers for what was never made.
    png_destroy_write_struct(&m_png, &m_info);
}
