#pragma once

#include "codecs/common/DecodedRows.h"
#include "job/LoadSource.h"

#include <wx/string.h>

#include <optional>
#include <thread>

/// Loads one source (LoadSource) on a thread of its own, so that its rows
/// can be resampled as they are decoded.
class SourceDecoder
{
public:
    /// Starts loading sourcePath into rows, which must outlive this object.
    SourceDecoder(const wxString& sourcePath, DecodedRows& rows);
    /// Gives the rows up (the decoder stops at its next row) and waits for
    /// the thread: what it loaded goes.
    ~SourceDecoder();
    SourceDecoder(const SourceDecoder&) = delete;
    SourceDecoder& operator=(const SourceDecoder&) = delete;

    /// Waits until the load is over (metadata read) and hands it over.
    LoadedSource Take();

private:
    DecodedRows& m_rows;
    // A deep copy: the toolkit's strings are not shared across threads.
    const wxString m_sourcePath;
    std::optional<LoadedSource> m_loaded;
    std::thread m_thread;
};
