#include "batch/FileLane.h"

#include "job/ResizeToMemory.h"

#include <utility>

FileLane::FileLane(const wxString& sourcePath, const wxString& outputPath, Signal& signal,
                   bool asksStop)
    : m_signal(signal), m_sourcePath(sourcePath.wc_str()), m_outputPath(outputPath.wc_str()),
      m_asksStop(asksStop), m_rows(std::make_unique<DecodedRows>())
{
    m_thread = std::thread(
        [this]
        {
            // ResizeToMemory catches what the job may throw and gives up on
            // nothing else: the thread ends with the file made.
            m_file = ResizeToMemory(
                m_sourcePath, m_outputPath,
                [this](int width, int height) { return WaitForRequest(width, height); },
                [this] { return WaitForStopAnswer(); }, *m_rows);
            std::lock_guard<std::mutex> lock(m_signal.mutex);
            m_need = Need::Done;
            m_signal.changed.notify_all();
        });
}

FileLane::~FileLane()
{
    {
        std::lock_guard<std::mutex> lock(m_signal.mutex);
        m_givenUp = true;
        m_signal.changed.notify_all();
    }
    if (m_rows)
        m_rows->GiveUp();
    if (m_thread.joinable())
        m_thread.join();
}

void FileLane::AnswerRequestLocked(const ResizeRequest& request)
{
    m_request = request;
    m_answered = true;
    m_need = Need::Nothing;
    m_signal.changed.notify_all();
}

void FileLane::AnswerStopLocked(bool stop)
{
    m_stop = stop;
    m_need = Need::Nothing;
    m_signal.changed.notify_all();
}

void FileLane::AskStopsLocked()
{
    m_asksStop = true;
}

EncodedFile FileLane::Take()
{
    m_thread.join();
    // The decode's buffers, and its share of the budget, go before the
    // file is written: the next file may be waiting for them.
    m_rows.reset();
    return std::move(m_file);
}

std::optional<ResizeRequest> FileLane::WaitForRequest(int width, int height)
{
    std::unique_lock<std::mutex> lock(m_signal.mutex);
    m_width = width;
    m_height = height;
    m_need = Need::Request;
    m_signal.changed.notify_all();
    m_signal.changed.wait(lock, [this] { return m_answered || m_givenUp; });
    if (!m_answered)
        return std::nullopt;
    return m_request;
}

bool FileLane::WaitForStopAnswer()
{
    std::unique_lock<std::mutex> lock(m_signal.mutex);
    if (m_givenUp)
        return true;
    if (!m_asksStop)
    {
        ++m_checksSkipped;
        return false;
    }
    ++m_checksAsked;
    m_need = Need::StopCheck;
    m_signal.changed.notify_all();
    m_signal.changed.wait(lock, [this] { return m_need != Need::StopCheck || m_givenUp; });
    return m_givenUp || m_stop;
}
