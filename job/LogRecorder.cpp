#include "job/LogRecorder.h"

#include "codecs/LibraryMessages.h"
#include "job/ThreadLogTarget.h"

#include <algorithm>

LogRecorder::LogRecorder(wxLogLevel keep) : m_keep(keep), m_previous(SetThreadLogTarget(this)) {}

LogRecorder::~LogRecorder()
{
    Finish();
}

std::vector<LogRecorder::Record> LogRecorder::Finish()
{
    if (m_installed)
        SetThreadLogTarget(m_previous);
    m_installed = false;
    return std::move(m_records);
}

void LogRecorder::Replay(const std::vector<Record>& records)
{
    for (const Record& record : records)
        wxLogGeneric(record.first, wxT("%s"), record.second);
}

void LogRecorder::DoLogRecord(wxLogLevel level, const wxString& message,
                              const wxLogRecordInfo& info)
{
    // The libraries' own words pass too when a program's verbose mode gave
    // their component a level (they are logged as verbose only).
    const bool library = wxString(info.component) == wxT(PIXMORA_LIBRARY_LOG_COMPONENT);
    const wxLogLevel kept =
        library ? std::max<wxLogLevel>(m_keep, wxLog::GetComponentLevel(info.component)) : m_keep;
    if (level <= kept)
        m_records.emplace_back(level, message);
}
