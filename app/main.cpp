#include "app/PixmoraApp.h"

wxIMPLEMENT_WX_THEME_SUPPORT;
wxIMPLEMENT_APP_NO_MAIN(PixmoraApp);

int main(int argc, char** argv)
{
    // Every argument is a path, read once the byte-exact converter for file
    // names is in place: the toolkit gets only the program's name, as its
    // own conversion would warn about, and mangle, a name that is not UTF-8.
    PixmoraApp::KeepArguments(argc, argv);
    char* toolkitArguments[] = {argv[0], nullptr};
    int toolkitCount = argc > 0 ? 1 : 0;
    return wxEntry(toolkitCount, toolkitArguments);
}
