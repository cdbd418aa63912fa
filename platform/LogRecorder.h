#pragma once

#include <wx/log.h>
#include <wx/string.h>

#include <vector>

/// While alive, a log target that keeps the messages up to a level, in
/// order, for its owner to read, join or log again later: the job's capture
/// of a decoder's or encoder's own words (which do not name the file), the
/// deferral of what a thread logs until its file's turn, the window's errors
/// of one batch run, a test's record of what the code said. The target it
/// replaced is back when it is finished or goes.
///
/// It lives in the platform layer, the lowest any user reaches (the codecs'
/// tests record through it), and knows no component of a higher layer: the
/// one whose own level counts is given.
class LogRecorder : public wxLog
{
public:
    /// Where it is installed.
    enum class Scope
    {
        /// The toolkit's active target, which serves the main thread and
        /// shows what threads without a target of their own hand it.
        Process,
        /// The calling thread's own target (the active one on the main
        /// thread), so that a thread's messages wait for its owner.
        Thread,
    };

    /// What becomes of a message that is not kept.
    enum class Others
    {
        Drop,
        /// Logged by the target that was active when recording began.
        PassOn,
    };

    struct Record
    {
        wxLogLevel level;
        wxString text;
    };

    /// Keeps the messages at level keep or a graver one (the toolkit's
    /// levels count down to the gravest). The messages of ownLevelComponent,
    /// when given, are kept up to that component's own level when it is
    /// higher: the libraries' words, logged as verbose, which a program's
    /// verbose mode lets through.
    LogRecorder(wxLogLevel keep, Others others, Scope scope,
                const wxString& ownLevelComponent = wxString());
    ~LogRecorder() override;
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    /// What was kept so far, in order.
    const std::vector<Record>& Records() const { return m_records; }
    /// The texts kept at error level or a graver one, in order.
    std::vector<wxString> Errors() const;
    /// Those errors as one clause: each without its trailing blanks and
    /// full stops, the empty ones left out, joined by "; ".
    wxString JoinedErrors() const;

    /// Stops recording (the replaced target is back) and gives the records.
    std::vector<Record> Finish();

    /// Logs records again, in order, through the calling thread's target.
    static void Replay(const std::vector<Record>& records);

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message,
                     const wxLogRecordInfo& info) override;

private:
    const wxLogLevel m_keep;
    const Scope m_scope;
    const wxString m_ownLevelComponent;
    wxLog* m_passTo = nullptr;
    wxLog* m_replaced = nullptr;
    bool m_installed = false;
    std::vector<Record> m_records;
};
