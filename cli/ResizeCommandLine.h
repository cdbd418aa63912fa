#pragma once

#include "cli/ResizeOptions.h"

#include <wx/string.h>

/// What the command line asks for.
enum class CommandLineAction
{
    Run,
    /// The internal mode of a -j child (kResizeWorkerArgument first):
    /// requests on stdin, results on stdout.
    Worker,
    Help,
    Version,
    /// error holds one line naming the problem.
    UsageError,
};

/// The hidden argument that makes a -j child. It counts only as the first
/// argument, before anything the user wrote; anywhere else it is whatever
/// any other word would be there.
extern const char kResizeWorkerArgument[];

/// Parses pixmora-resize's arguments (after the toolkit has started, so that
/// file names convert as the toolkit converts them) into options, with
/// defaults for what is not given. defaultJobs is -j's default.
CommandLineAction ParseResizeCommandLine(int argc, char** argv, int defaultJobs,
                                         ResizeOptions& options, wxString& error);

/// The --help text: every option, as the parser lists them.
wxString ResizeUsageText();
