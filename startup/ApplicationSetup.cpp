#include "startup/ApplicationSetup.h"

#include "Identity.h"
#include "metadata/MetadataLibrary.h"
#include "metadata/RouteExiv2Messages.h"
#include "platform/FileNameConverter.h"
#include "startup/ImageHandlers.h"

#include <wx/app.h>

void SetUpApplication(wxAppConsole& app)
{
    app.SetVendorName(wxString::FromUTF8(PIXMORA_VENDOR));
    app.SetAppName(wxString::FromUTF8(PIXMORA_APP_NAME));
    UseByteExactFileNames();
    RegisterImageHandlers();
    PrepareMetadataLibrary();
    RouteExiv2Messages();
}

void TearDownApplication()
{
    ShutDownMetadataLibrary();
}
