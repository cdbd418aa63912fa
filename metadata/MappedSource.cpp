#include "metadata/MappedSource.h"

#include <exiv2/error.hpp>

MappedSource::MappedSource(Exiv2::BasicIo& io) : m_io(io)
{
    if (m_io.open() != 0)
        return;
    m_open = true;
    try
    {
        m_data = m_io.mmap(false);
        m_size = m_data ? m_io.size() : 0;
    }
    catch (const Exiv2::AnyError&)
    {
        m_data = nullptr;
    }
}

MappedSource::~MappedSource()
{
    if (m_data)
        m_io.munmap();
    if (m_open)
        m_io.close();
}
