/*
 * Builds a recorder that keeps messages up to wxLOG_Max for the whole process, and gives the
 * records' texts in the order they were logged.
 */
#include "tests/support/RecordingLog.h"

RecordingLog::RecordingLog()
    : m_recorder(wxLOG_Max, LogRecorder::Others::Drop, LogRecorder::Scope::Process)
{
}

std::vector<wxString> RecordingLog::Texts() const
{
    std::vector<wxString> texts;
    for (const Record& record : Records())
        texts.push_back(record.text);
    return texts;
}
