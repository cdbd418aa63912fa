#include "ui/CAbout.h"
#include "Identity.h"
#include "tests/support/WxTestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <wx/stattext.h>

#include <memory>

namespace
{

/// Answers the About box, after checking what it shows. It also spoils the
/// version label of the box it saw, so that a box kept for the next opening
/// would show.
class ExpectAbout : public wxExpectModalBase<CAbout, ExpectAbout>
{
public:
    explicit ExpectAbout(int* opened) : m_opened(opened) {}

protected:
    int OnInvoked(CAbout* dialog) const override
    {
        ++*m_opened;
        EXPECT_EQ(dialog->GetId(), ID_ABOUT);
        EXPECT_EQ(dialog->GetTitle(), wxT("About Pixmora"));
        const wxString version = wxString::FromUTF8(PIXMORA_TITLE " version " PIXMORA_VERSION);
        int versionLabels = 0;
        for (wxWindow* child : dialog->GetChildren())
        {
            auto* text = dynamic_cast<wxStaticText*>(child);
            if (!text)
                continue;
            EXPECT_NE(text->GetLabel(), wxT("Pixmora Version x.x"));
            if (text->GetLabel() == version)
            {
                ++versionLabels;
                text->SetLabel(wxT("spoilt"));
            }
        }
        EXPECT_EQ(versionLabels, 1);
        EXPECT_NE(wxWindow::FindWindowById(ID_HYPERLINK, dialog), nullptr);
        EXPECT_NE(wxWindow::FindWindowById(wxID_CLOSE, dialog), nullptr);
        return wxID_OK;
    }

private:
    int* m_opened;
};

} // namespace

TEST(AboutBox, ShowsTheVersionAndIsBuiltAfreshEachTime)
{
    std::unique_ptr<MainFrame> frame(MakeFrame());
    int opened = 0;
    wxTEST_DIALOG(Click(frame.get(), wxID_HELP), ExpectAbout(&opened));
    wxTEST_DIALOG(Click(frame.get(), wxID_HELP), ExpectAbout(&opened));
    EXPECT_EQ(opened, 2);
    for (wxWindow* child : frame->GetChildren())
        EXPECT_EQ(dynamic_cast<CAbout*>(child), nullptr) << "an About box outlived its opening";
}

TEST(AboutBox, IsCreatableByNameAndFitsItsContents)
{
    wxObject* created = wxCreateDynamicObject(wxT("CAbout"));
    ASSERT_NE(dynamic_cast<CAbout*>(created), nullptr);
    delete created;

    CAbout about(nullptr, ID_ABOUT, wxT("About Pixmora"), wxDefaultPosition, wxSize(400, 300),
                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    // The box takes the size that fits its contents, not the one asked for.
    EXPECT_NE(about.GetSize(), wxSize(400, 300));
    EXPECT_TRUE(CAbout::GetBitmapResource(wxT("graphics/PixmoraIcon.xpm")).IsOk());
    EXPECT_FALSE(CAbout::GetBitmapResource(wxT("other.xpm")).IsOk());
}
