/*
 * Points descriptor 2 at an anonymous temporary file and keeps a duplicate of the old one; Restore
 * puts the old one back only once, and Text reads the file from its start.
 */
#include "tests/support/StderrCapture.h"

#include <unistd.h>

StderrCapture::StderrCapture() : m_file(std::tmpfile()), m_saved(dup(2))
{
    // Flushing first keeps output buffered before the capture out of the file.
    std::fflush(stderr);
    dup2(fileno(m_file), 2);
}

StderrCapture::~StderrCapture()
{
    Restore();
    std::fclose(m_file);
}

std::string StderrCapture::Text()
{
    Restore();
    std::string text;
    std::rewind(m_file);
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
        text.append(buffer, n);
    return text;
}

void StderrCapture::Restore()
{
    if (m_saved < 0)
        return;
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
    m_saved = -1;
}
