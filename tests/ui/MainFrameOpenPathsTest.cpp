#include "codecs/ImageFormat.h"
#include "platform/FileNameConverter.h"
#include "tests/support/WxTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <wx/checklst.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

#include <fstream>
#include <memory>
#include <vector>

namespace
{

struct Started
{
    wxString source;
    wxArrayString ticked;
    wxString message;
};

/// A fresh window opened on paths: what its source field, its ticks and
/// its one message box (if any) say.
Started OpenOn(const wxArrayString& paths)
{
    std::unique_ptr<MainFrame> frame(MakeFrame());
    Started result;
    {
        // No expectation: any box counts, and none is fine too.
        GTestModalHook hook(__FILE__, __LINE__, __func__);
        const KeepMessage expectation = KeepMessage(&result.message).Optional();
        hook.AddExpectation(expectation);
        frame->OpenPaths(paths);
        hook.CheckUnmetExpectations();
    }
    result.source = Control<wxTextCtrl>(frame.get(), ID_SOURCE_FOLDER)->GetValue();
    wxCheckListBox* list = Control<wxCheckListBox>(frame.get(), ID_FILE_LIST);
    for (unsigned int i = 0; i < list->GetCount(); ++i)
        if (list->IsChecked(i))
            result.ticked.Add(list->GetString(i));
    return result;
}

} // namespace

TEST(MainFrameOpenPaths, SourceTicksAndMessageFollowTheArguments)
{
    TempDir dir;
    const wxString one = dir.File(wxT("one"));
    const wxString two = dir.File(wxT("two"));
    ASSERT_TRUE(wxMkdir(one));
    ASSERT_TRUE(wxMkdir(two));
    MakeFiles(one, {"a.jpg", "b.TIF", "c.jpg", "d.gif"});
    MakeFiles(two, {"z.jpg"});
    const auto paths = [](std::initializer_list<wxString> list)
    {
        wxArrayString result;
        for (const wxString& path : list)
            result.Add(path);
        return result;
    };
    // A name that is not UTF-8, as the program reads it from its arguments.
    const std::string oddBytes = one.utf8_string() + "/\xe9t\xe9.jpg";
    std::ofstream(oddBytes).put('x');
    const wxString oddPath(oddBytes.c_str(), FileNameConverter());
    ASSERT_TRUE(wxFileExists(oddPath));
    const wxString oddName = wxFileName(oddPath).GetFullName();
    const auto in = [](const wxString& folder, const char* name)
    { return wxFileName(folder, wxString::FromUTF8(name)).GetFullPath(); };

    const auto names = [](std::initializer_list<const char*> list)
    {
        wxArrayString result;
        for (const char* name : list)
            result.Add(wxString::FromUTF8(name));
        return result;
    };
    const wxArrayString everyPicture = paths({wxT("a.jpg"), wxT("b.TIF"), wxT("c.jpg"), oddName});
    struct Case
    {
        const char* what;
        wxArrayString paths;
        /// Empty: the source a window without arguments shows.
        wxString source;
        wxArrayString ticked;
        /// Paths the message names; none when there is to be no message.
        wxArrayString named;
    };
    const Case kCases[] = {
        // A folder opened as such: every picture it offers, ticked.
        {"a folder", paths({one}), one, everyPicture, {}},
        {"a folder and a file of another", paths({one, in(two, "z.jpg")}), one, everyPicture,
         paths({in(two, "z.jpg")})},
        {"files of one folder",
         paths({in(one, "c.jpg"), in(one, "b.TIF")}),
         one,
         names({"b.TIF", "c.jpg"}),
         {}},
        {"files of two folders", paths({in(one, "a.jpg"), in(two, "z.jpg"), in(one, "c.jpg")}), one,
         names({"a.jpg", "c.jpg"}), paths({in(two, "z.jpg")})},
        {"a file the list does not offer", paths({in(one, "a.jpg"), in(one, "d.gif")}), one,
         names({"a.jpg"}), paths({in(one, "d.gif")})},
        {"a folder after a file", paths({in(one, "a.jpg"), two}), one, names({"a.jpg"}),
         paths({two})},
        {"a name that is not UTF-8", paths({oddPath}), one, paths({oddName}), {}},
        {"a missing path",
         paths({in(one, "a.jpg"), in(one, "gone.jpg")}),
         wxString(),
         {},
         paths({in(one, "gone.jpg")})},
    };
    for (const Case& c : kCases)
    {
        // The remembered settings, as the window opened last left them.
        const wxString usualSource = OpenOn(wxArrayString()).source;
        const Started started = OpenOn(c.paths);
        EXPECT_EQ(started.source, c.source.empty() ? usualSource : c.source) << c.what;
        EXPECT_EQ(started.ticked, c.ticked) << c.what;
        EXPECT_EQ(started.message.empty(), c.named.empty()) << c.what << ": " << started.message;
        for (const wxString& path : c.named)
            EXPECT_TRUE(started.message.Contains(path)) << c.what << ": " << started.message;
        // Paths kept are not reported as left out.
        for (const wxString& name : c.ticked)
            EXPECT_FALSE(started.message.Contains(name)) << c.what;
        // The box names the formats the list offers, from the format table.
        if (!c.named.empty() && !c.source.empty())
        {
            EXPECT_TRUE(started.message.StartsWith(wxT("Only ") + ReadableFormatNames() +
                                                   wxT(" files of one folder, ") + one +
                                                   wxT(", are ticked")))
                << c.what << ": " << started.message;
        }
    }
}
