#include "job/ThreadLogTarget.h"

#include <wx/thread.h>

#include <mutex>

wxLog* SetThreadLogTarget(wxLog* target)
{
    if (wxThread::IsMain())
        return wxLog::SetActiveTarget(target);
    // The toolkit makes its table of threads' targets on first use, from
    // whichever thread comes first; one at a time, so that a second thread
    // only sees it made.
    static std::mutex firstUse;
    std::lock_guard<std::mutex> lock(firstUse);
    return wxLog::SetThreadActiveTarget(target);
}
