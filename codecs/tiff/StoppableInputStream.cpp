#include "codecs/tiff/StoppableInputStream.h"

#include <utility>

StoppableInputStream::StoppableInputStream(wxInputStream& source, std::function<bool()> stopped)
    : wxFilterInputStream(source), m_stopped(std::move(stopped))
{
}

size_t StoppableInputStream::OnSysRead(void* buffer, size_t size)
{
    if (m_stopped())
    {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    const size_t read = m_parent_i_stream->Read(buffer, size).LastRead();
    m_lasterror = m_parent_i_stream->GetLastError();
    return read;
}

wxFileOffset StoppableInputStream::OnSysSeek(wxFileOffset position, wxSeekMode mode)
{
    return m_parent_i_stream->SeekI(position, mode);
}

wxFileOffset StoppableInputStream::OnSysTell() const
{
    return m_parent_i_stream->TellI();
}
