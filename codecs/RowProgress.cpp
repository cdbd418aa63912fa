#include "codecs/RowProgress.h"

#include <exception>

void RowProgress::Publish(int rows) noexcept
{
    try
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (rows <= m_rows)
            return;
        m_rows = rows;
    }
    catch (...)
    {
        // The reader then waits for the next rows, or for the end.
        return;
    }
    m_changed.notify_all();
}

void RowProgress::End() noexcept
{
    try
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    catch (...)
    {
        // The reader would wait for ever: better to end here than hang.
        std::terminate();
    }
    m_changed.notify_all();
}

bool RowProgress::WaitForRows(int count) noexcept
{
    try
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_rows >= count || m_ended; });
        return m_rows >= count;
    }
    catch (...)
    {
        return false;
    }
}
