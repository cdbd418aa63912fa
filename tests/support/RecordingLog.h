#pragma once

#include "platform/LogRecorder.h"

#include <vector>

/// While alive, records every message logged through the toolkit instead of
/// printing it, so that a test can check what the code under test reported.
/// The previous log target is back when it goes.
class RecordingLog
{
public:
    using Record = LogRecorder::Record;

    RecordingLog();

    /// Everything logged, in order, with its level.
    const std::vector<Record>& Records() const { return m_recorder.Records(); }
    /// The texts of every record, in order.
    std::vector<wxString> Texts() const;
    /// The texts logged as errors: wxLOG_Error and the more severe
    /// wxLOG_FatalError.
    std::vector<wxString> Errors() const { return m_recorder.Errors(); }

private:
    LogRecorder m_recorder;
};
