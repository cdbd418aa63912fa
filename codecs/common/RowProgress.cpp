#include "codecs/common/RowProgress.h"

void RowProgress::Publish(int rows) noexcept
{
    try
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (rows <= m_rows)
            return;
        m_rows = rows;
        // A reader waits for many rows at a time: waking it for each one
        // would cost more than producing some of them.
        if (m_rows < m_wanted)
            return;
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
    {
        // A lock that fails ends the process (noexcept): better than a
        // reader that waits for ever.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_changed.notify_all();
}

bool RowProgress::WaitForRows(int count) noexcept
{
    try
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wanted = count;
        m_changed.wait(lock, [&] { return m_rows >= count || m_ended; });
        m_wanted = 0;
        return m_rows >= count;
    }
    catch (...)
    {
        return false;
    }
}
