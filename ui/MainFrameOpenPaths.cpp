#include "ui/MainFrame.h"

#include "codecs/ImageFormat.h"
#include "ui/AppGlobals.h"

#include <wx/checklst.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/textctrl.h>

namespace
{

wxString AbsolutePath(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetFullPath();
}

bool IsReadable(const wxString& path)
{
    if (wxDirExists(path))
        return wxFileName::IsDirReadable(path);
    return wxFileName::IsFileReadable(path);
}

wxString Lines(const wxArrayString& paths)
{
    wxString text;
    for (const wxString& path : paths)
        text << wxT("\n") << path;
    return text;
}

} // namespace

void MainFrame::OpenPaths(const wxArrayString& paths)
{
    if (paths.empty())
        return;

    wxArrayString unreadable;
    for (const wxString& path : paths)
        if (!IsReadable(path))
            unreadable.Add(path);
    if (!unreadable.empty())
    {
        ShowError(_("These cannot be read, so the window opens without them:") + Lines(unreadable));
        return;
    }

    const wxString first = AbsolutePath(paths[0]);
    const bool firstIsFolder = wxDirExists(first);
    const wxString folder = firstIsFolder ? first : wxFileName(first).GetPath();
    // Filled here, not by the field's event: the same text raises none.
    m_sourceFolderText->ChangeValue(folder);
    FillFileList(folder);
    // A folder opened as such means its pictures, every one.
    if (firstIsFolder)
        for (unsigned int i = 0; i < m_fileList->GetCount(); ++i)
            m_fileList->Check(i);

    wxArrayString leftOut;
    for (size_t i = firstIsFolder ? 1 : 0; i < paths.size(); ++i)
    {
        const wxFileName file(AbsolutePath(paths[i]));
        const int entry = firstIsFolder || wxDirExists(file.GetFullPath()) ||
                                  !wxFileName(file.GetPath()).SameAs(wxFileName(folder))
                              ? wxNOT_FOUND
                              : m_fileList->FindString(file.GetFullName(), true);
        if (entry == wxNOT_FOUND)
            leftOut.Add(paths[i]);
        else
            m_fileList->Check(entry);
    }
    if (!leftOut.empty())
        ShowError(wxString::Format(_("Only %s files of one folder, %s, are ticked; these are "
                                     "left out:"),
                                   ReadableFormatNames(), folder) +
                  Lines(leftOut));
}
