#include "job/DescribeResizeFailure.h"

#include <wx/intl.h>

#include <exception>
#include <new>

wxString DescribeResizeFailure(const wxString& sourcePath)
{
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        return wxString::Format(_("Can't resize '%s': not enough memory."), sourcePath);
    }
    catch (const std::exception& error)
    {
        return wxString::Format(_("Can't resize '%s': %s."), sourcePath,
                                wxString::FromUTF8(error.what()));
    }
}
