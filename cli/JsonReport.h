#pragma once

#include "cli/ReportStatus.h"

#include <wx/string.h>

#include <vector>

/// One input's line of the report, flat, so that its writer needs to know
/// nothing of plans and outcomes.
struct ReportEntry
{
    wxString source;
    /// Empty unless an output was written.
    wxString output;
    ReportStatus status = ReportStatus::Failed;
    /// 0 when not known (the source was not decoded).
    int sourceWidth = 0;
    int sourceHeight = 0;
    long long targetWidth = 0;
    long long targetHeight = 0;
    /// The quality a lossy output was written at under --max-size; -1
    /// otherwise.
    int quality = -1;
    /// Empty for Written.
    wxString message;
};

/// Writes {"program": ..., "interrupted": ..., "results": [...]} to path,
/// whole or not at all. False with a reason in error when it cannot.
bool WriteJsonReport(const wxString& path, const std::vector<ReportEntry>& entries,
                     bool interrupted, wxString& error);
