#pragma once

/// Opens /dev/null on each of standard input, output and error that the
/// program was started without, so that no file the program opens later
/// takes descriptor 2 and gets log lines written into it.
void OpenClosedStandardStreams();
