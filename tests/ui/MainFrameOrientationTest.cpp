// A portrait photo stored sideways (Exif Orientation 6) through the real
// window: the width asked is the width a viewer shows, and the output is
// upright, tagged 1.

#include "job/ResizeDimension.h"
#include "tests/job/OrientedFixtures.h"
#include "tests/support/WxTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/radiobox.h>

#include <string>

TEST(MainFrameOrientation, APortraitJpegTaggedSixBecomesTheAskedWidthUpright)
{
    TempDir dir;
    const wxString source = dir.File(wxT("photos"));
    const wxString destination = dir.File(wxT("small"));
    ASSERT_TRUE(wxMkdir(source) && wxMkdir(destination));
    const wxString input = wxFileName(source, wxT("phone.jpg")).GetFullPath();
    const wxString output = wxFileName(destination, wxT("phone.jpg")).GetFullPath();
    // Stored 48 x 32, shown 32 x 48.
    ASSERT_TRUE(WriteOrientedFixture(input, OrientedKind::JpegExif, 6));

    MainFrame* frame = MakeFrame();
    Type(frame, ID_SOURCE_FOLDER, source);
    Type(frame, ID_DESTINATION_FOLDER, destination);
    Control<wxRadioBox>(frame, ID_NEW_SIZE)->SetSelection(static_cast<int>(ResizeDimension::Width));
    Type(frame, ID_VALUE, wxT("24"));
    Click(frame, ID_SELECT_ALL);
    Click(frame, ID_RESIZE);

    int width = 0, height = 0;
    std::string rgb;
    ASSERT_TRUE(ReadStoredPixels(output, width, height, rgb));
    EXPECT_EQ(width, 24);
    EXPECT_EQ(height, 36);
    EXPECT_EQ(ExifOrientationOf(output), 1);
    EXPECT_TRUE(CornersAsShown(output, 6));
    frame->Destroy();
    wxTheApp->ProcessIdle();
}
