#pragma once

#include <wx/app.h>

class PixmoraApp : public wxApp
{
public:
    /// The program's arguments as main received them, read once the
    /// toolkit has started.
    static void KeepArguments(int argc, char** argv);

    bool OnInit() override;
    int OnExit() override;

private:
    static int s_argumentCount;
    static char** s_arguments;

    wxDECLARE_DYNAMIC_CLASS(PixmoraApp);
};

wxDECLARE_APP(PixmoraApp);
