#include "job/BackgroundEncoder.h"

#include "job/EncodeImage.h"

#include <wx/intl.h>

#include <utility>

BackgroundEncoder::BackgroundEncoder(qlImage& image, wxImageHandler& handler)
{
    m_thread = std::thread(
        [this, &image, &handler]
        {
            // Everything the handler says waits for the file's turn, in order.
            LogRecorder recorder(wxLOG_Max, LogRecorder::Others::Drop, LogRecorder::Scope::Thread);
            try
            {
                m_encoded = EncodeImage(image, handler, m_bytes, m_reason, &m_rows);
            }
            catch (...)
            {
                // Only an allocation can fail here; an exception leaving the
                // thread would end the process.
                m_encoded = false;
                m_reason = _("the image could not be encoded");
            }
            m_log = recorder.Finish();
        });
}

BackgroundEncoder::~BackgroundEncoder()
{
    if (m_thread.joinable())
    {
        m_rows.End();
        m_thread.join();
    }
}

bool BackgroundEncoder::Finish(std::string& bytes, wxString& reason)
{
    m_rows.End();
    if (m_thread.joinable())
        m_thread.join();
    LogRecorder::Replay(m_log);
    m_log.clear();
    bytes = std::move(m_bytes);
    reason = m_reason;
    return m_encoded;
}
