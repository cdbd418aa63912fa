#include "codecs/png/PNGReadStruct.h"

#include "codecs/png/PNGErrorManager.h"

PNGReadStruct::PNGReadStruct(PNGErrorManager* errors) noexcept
    : m_png(
          png_create_read_struct(PNG_LIBPNG_VER_STRING, errors, PNGErrorToReason, PNGWarningToLog))
{
    if (m_png == nullptr)
        return;
    m_info = png_create_info_struct(m_png);
    m_endInfo = png_create_info_struct(m_png);
}

PNGReadStruct::~PNGReadStruct()
{
    // Takes null pointers for what was never made.
    png_destroy_read_struct(&m_png, &m_info, &m_endInfo);
}
