#pragma once

#include "codecs/common/RowProgress.h"
#include "codecs/qlImage.h"
#include "platform/LogRecorder.h"

#include <wx/image.h>
#include <wx/string.h>

#include <string>
#include <thread>
#include <vector>

/// Encodes an image into memory on a thread of its own, each row as soon
/// as it is published as final (EncodeImage with Rows()): the top of a
/// resized picture is encoded while its bottom is still being computed.
/// The image's toolkit object must stay as it is (options, profile) until
/// Finish; only its rows not yet published may be written meanwhile.
class BackgroundEncoder
{
public:
    BackgroundEncoder(qlImage& image, wxImageHandler& handler);
    /// Ends the rows (an unfinished encoding is abandoned) and waits.
    ~BackgroundEncoder();
    BackgroundEncoder(const BackgroundEncoder&) = delete;
    BackgroundEncoder& operator=(const BackgroundEncoder&) = delete;

    /// Where the image's writer publishes its final rows.
    RowProgress& Rows() { return m_rows; }
    /// Ends the rows and waits for the encoder. What it logged below the
    /// error level is logged again on the calling thread. True with bytes,
    /// or false with reason (see EncodeImage).
    bool Finish(std::string& bytes, wxString& reason);

private:
    RowProgress m_rows;
    bool m_encoded = false;
    std::string m_bytes;
    wxString m_reason;
    std::vector<LogRecorder::Record> m_log;
    std::thread m_thread;
};
