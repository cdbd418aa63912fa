#pragma once

#include "cli/ResizeOptions.h"

#include <wx/string.h>

#include <cstddef>
#include <string>
#include <vector>

/// Runs pixmora-resize with checked options: plans every input, resizes
/// what is to be resized (in -j child processes when more than one job),
/// prints each input's messages in input order, writes the report and
/// returns the exit status: 0 all written or skipped, 1 a failure, 130
/// after SIGINT or SIGTERM. arguments are the program's own, passed on to
/// its children.
int RunResizeCommand(const ResizeOptions& options, const std::vector<std::string>& arguments);

/// The toolkit's log levels for -q, -v or neither; the same in a child.
void SetUpResizeLogging(const ResizeOptions& options);

/// The closing line of an interrupted run, without its full stop: "19
/// written, 21 not started, interrupted", with the skipped, failed and
/// stopped (cut short while under way) counts where there are any.
wxString InterruptedSummary(std::size_t written, std::size_t skipped, std::size_t failed,
                            std::size_t stopped, std::size_t notStarted);
