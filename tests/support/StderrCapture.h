#pragma once

#include <cstdio>
#include <string>

/// What reaches file descriptor 2 while this lives, where a C library's own
/// message output writes: a test of a codec shows that nothing went there.
class StderrCapture
{
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    /// Ends the capture and gives what was written.
    std::string Text();

private:
    void Restore();

    std::FILE* m_file;
    int m_saved;
};
