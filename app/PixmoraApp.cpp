#include "app/PixmoraApp.h"

#include "app/SetUpTranslations.h"
#include "metadata/MetadataLibrary.h"
#include "startup/ApplicationSetup.h"
#include "ui/MainFrame.h"

#include <wx/stdpaths.h>

wxIMPLEMENT_DYNAMIC_CLASS(PixmoraApp, wxApp);

bool PixmoraApp::OnInit()
{
    // The base OnInit is not called: it would parse the command line, and
    // arguments are to have no effect.
    SetUpApplication(*this);
    SetUpTranslations(wxStandardPaths::Get().GetExecutablePath());

    MainFrame::Open();
    return true;
}

int PixmoraApp::OnExit()
{
    ShutDownMetadataLibrary();
    return wxApp::OnExit();
}
