// The window's "Compact JPEG" box: kept between sessions, off unless the
// user ticked it, and the outputs of a real run follow it.

#include "platform/SettingsStore.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <string>

namespace
{

wxCheckBox* Compact(MainFrame* frame)
{
    return Control<wxCheckBox>(frame, ID_COMPACT_JPEG);
}

/// Closes the window, which stores its settings, and reads them back from
/// the file as the next start does.
MainFrame* Restart(MainFrame* frame)
{
    delete frame;
    delete wxConfigBase::Set(nullptr);
    return MakeFrame();
}

/// The frame marker of a JPEG: 0xC0 baseline, 0xC2 progressive.
int FrameMarker(const std::string& jpeg)
{
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF)
    {
        const int code = static_cast<unsigned char>(jpeg[at + 1]);
        if (code >= 0xC0 && code <= 0xC2)
            return code;
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8) +
              static_cast<unsigned char>(jpeg[at + 3]);
    }
    return 0;
}

} // namespace

TEST(MainFrameCompactJpeg, UntickedAtFirstAndForAnOldSettingsFileThenKept)
{
    // A settings file of a version before the box.
    SettingsStore::Get()->Write(wxT("/Mainframe/Layout/SaveToJPEG"), true);
    SettingsStore::Get()->Write(wxT("/Mainframe/Layout/JpegQuality"), 70L);
    delete wxConfigBase::Set(nullptr);
    MainFrame* frame = MakeFrame();
    EXPECT_FALSE(Compact(frame)->IsChecked());

    Compact(frame)->SetValue(true);
    frame = Restart(frame);
    EXPECT_TRUE(Compact(frame)->IsChecked());
    bool stored = false;
    EXPECT_TRUE(SettingsStore::Get()->Read(wxT("/Mainframe/Layout/CompactJPEG"), &stored));
    EXPECT_TRUE(stored);

    Compact(frame)->SetValue(false);
    frame = Restart(frame);
    EXPECT_FALSE(Compact(frame)->IsChecked());
    delete frame;
}

TEST(MainFrameCompactJpeg, TheBoxReachesTheEncoder)
{
    TempDir dir;
    const wxString source = dir.File(wxT("photos"));
    const wxString destination = dir.File(wxT("small"));
    ASSERT_TRUE(wxMkdir(source));
    ASSERT_TRUE(wxMkdir(destination));
    ASSERT_TRUE(WriteFixture(source + wxT("/photo.jpg"), 320, 240));
    const wxString output = destination + wxT("/photo.jpg");

    std::string written[2];
    for (bool compact : {false, true})
    {
        SCOPED_TRACE(compact ? "ticked" : "unticked");
        if (wxFileExists(output))
        {
            ASSERT_TRUE(wxRemoveFile(output));
        }
        MainFrame* frame = MakeFrame();
        Type(frame, ID_SOURCE_FOLDER, source);
        Type(frame, ID_DESTINATION_FOLDER, destination);
        Type(frame, ID_VALUE, wxT("160"));
        Compact(frame)->SetValue(compact);
        Click(frame, ID_SELECT_ALL);
        Click(frame, ID_RESIZE);
        written[compact] = ReadFileBytes(output);
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    EXPECT_EQ(FrameMarker(written[0]), 0xC0);
    EXPECT_EQ(FrameMarker(written[1]), 0xC2);
    EXPECT_LT(written[1].size(), written[0].size());
}
