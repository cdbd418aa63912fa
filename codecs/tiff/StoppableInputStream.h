#pragma once

#include <wx/stream.h>

#include <functional>

/// Reads source, seeking and telling through it, until stopped says true:
/// every read after that fails, so that a library reading through it gives
/// up at its next read. stopped is asked before each read, on the reading
/// thread; it must not throw.
class StoppableInputStream : public wxFilterInputStream
{
public:
    StoppableInputStream(wxInputStream& source, std::function<bool()> stopped);

    bool IsSeekable() const override { return m_parent_i_stream->IsSeekable(); }

protected:
    size_t OnSysRead(void* buffer, size_t size) override;
    wxFileOffset OnSysSeek(wxFileOffset position, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;

private:
    std::function<bool()> m_stopped;
};
