#pragma once

#include <condition_variable>
#include <mutex>

/// How many rows of an image, from the top, are final: one thread publishes
/// them as it fills the image, another waits for them, so that it can work
/// on the top of the picture (encode it, say) while the bottom is still
/// being computed. Both sides are noexcept, so that an encoder may wait
/// within a C library's frames.
class RowProgress
{
public:
    RowProgress() = default;
    RowProgress(const RowProgress&) = delete;
    RowProgress& operator=(const RowProgress&) = delete;

    /// Rows [0, rows) hold their final pixels.
    void Publish(int rows) noexcept;
    /// Nothing more will be published, whether the image is whole or not.
    void End() noexcept;
    /// Waits until rows [0, count) are final; false when the publisher
    /// ended first.
    bool WaitForRows(int count) noexcept;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_rows = 0;
    // The rows a waiting reader needs, 0 when none waits.
    int m_wanted = 0;
    bool m_ended = false;
};
