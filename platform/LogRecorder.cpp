#include "platform/LogRecorder.h"

#include <wx/thread.h>

#include <algorithm>
#include <mutex>

namespace
{

/// Makes target the log target of scope and returns the one it replaces.
wxLog* Install(LogRecorder::Scope scope, wxLog* target)
{
    // The active target belongs to the main thread: another thread that set
    // it would take the main thread's messages too.
    if (scope == LogRecorder::Scope::Process || wxThread::IsMain())
        return wxLog::SetActiveTarget(target);
    // The toolkit makes its table of threads' targets on first use, from
    // whichever thread comes first; one at a time, so that a second thread
    // only sees it made.
    static std::mutex firstUse;
    std::lock_guard<std::mutex> lock(firstUse);
    return wxLog::SetThreadActiveTarget(target);
}

} // namespace

LogRecorder::LogRecorder(wxLogLevel keep, Others others, Scope scope,
                         const wxString& ownLevelComponent)
    : m_keep(keep), m_scope(scope), m_ownLevelComponent(ownLevelComponent)
{
    // Asked for first so that the toolkit makes its default target if it has
    // none yet, and what passes on has a place to go; on a thread without a
    // target of its own, that is the process's.
    if (others == Others::PassOn)
        m_passTo = wxLog::GetActiveTarget();
    m_replaced = Install(m_scope, this);
    m_installed = true;
}

LogRecorder::~LogRecorder()
{
    Finish();
}

std::vector<wxString> LogRecorder::Errors() const
{
    std::vector<wxString> errors;
    for (const Record& record : m_records)
    {
        if (record.level <= wxLOG_Error)
            errors.push_back(record.text);
    }
    return errors;
}

wxString LogRecorder::JoinedErrors() const
{
    wxString joined;
    for (wxString text : Errors())
    {
        text.Trim();
        while (text.EndsWith(wxT(".")))
            text.RemoveLast();
        if (text.empty())
            continue;
        if (!joined.empty())
            joined += wxT("; ");
        joined += text;
    }
    return joined;
}

std::vector<LogRecorder::Record> LogRecorder::Finish()
{
    if (m_installed)
        Install(m_scope, m_replaced);
    m_installed = false;
    std::vector<Record> records;
    records.swap(m_records);
    return records;
}

void LogRecorder::Replay(const std::vector<Record>& records)
{
    for (const Record& record : records)
        wxLogGeneric(record.level, wxT("%s"), record.text);
}

void LogRecorder::DoLogRecord(wxLogLevel level, const wxString& message,
                              const wxLogRecordInfo& info)
{
    wxLogLevel keep = m_keep;
    if (!m_ownLevelComponent.empty() && wxString(info.component) == m_ownLevelComponent)
        keep = std::max(keep, wxLog::GetComponentLevel(m_ownLevelComponent));
    if (level <= keep)
        m_records.push_back({level, message});
    else if (m_passTo != nullptr)
        m_passTo->LogRecord(level, message, info);
}
