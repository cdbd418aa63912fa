#pragma once

#include "batch/RunBatch.h"
#include "job/OutputFormat.h"

#include <wx/string.h>

/// Where the output of source goes in outputFolder: under the source's own
/// name when it is written in the source's own format, otherwise with the
/// extension of the format it is written in (WrittenFormat): photo.heic
/// becomes photo.jpg, and photo.jpeg saved as JPEG by choice photo.jpg.
wxString OutputPathFor(const wxString& source, const wxString& outputFolder, OutputFormat format);

/// The batch's file for source: its output (OutputPathFor) and the format
/// that output is written in (WrittenFormat), decided together.
BatchFile BatchFileFor(const wxString& source, const wxString& outputFolder, OutputFormat format);
