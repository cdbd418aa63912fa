#include "app/PixmoraApp.h"

#include "app/SetUpTranslations.h"
#include "platform/FileNameArguments.h"
#include "startup/ApplicationSetup.h"
#include "ui/MainFrame.h"

#include <wx/stdpaths.h>

wxIMPLEMENT_DYNAMIC_CLASS(PixmoraApp, wxApp);

int PixmoraApp::s_argumentCount = 0;
char** PixmoraApp::s_arguments = nullptr;

void PixmoraApp::KeepArguments(int argc, char** argv)
{
    s_argumentCount = argc;
    s_arguments = argv;
}

bool PixmoraApp::OnInit()
{
    // The base OnInit is not called: its parser would read the arguments
    // with the locale's converter, and every argument is a path.
    SetUpApplication(*this);
    SetUpTranslations(wxStandardPaths::Get().GetExecutablePath());

    wxArrayString paths;
    if (s_argumentCount > 1)
    {
        FileNameArguments words(s_argumentCount, s_arguments);
        for (int i = 1; i < words.Count(); ++i)
            paths.Add(words.Values()[i]);
    }
    MainFrame::Open(paths);
    return true;
}

int PixmoraApp::OnExit()
{
    TearDownApplication();
    return wxApp::OnExit();
}
