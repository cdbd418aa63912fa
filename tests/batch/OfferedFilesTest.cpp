#include "batch/OfferedFiles.h"
#include "batch/OutputPathFor.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> Names(const wxArrayString& paths)
{
    std::vector<std::string> names;
    for (const wxString& path : paths)
        names.push_back(wxFileName(path).GetFullName().ToStdString());
    return names;
}

TEST(OfferedFiles, TheWindowAndTheCommandLineEachTakeTheirOwnExtensions)
{
    TempDir folder;
    MakeFiles(folder.Path(), {"a.jpg", "B.JPG", "c.jpeg", "D.JPEG", "e.tif", "F.TIF", "g.tiff",
                              "H.TIFF", "i.png", "notes.txt", "jpg", "k.jpg.txt"});
    ASSERT_TRUE(wxFileName::Mkdir(folder.File("sub.jpg")));
    MakeFiles(folder.File("sub.jpg"), {"inner.jpg"});
    struct Case
    {
        FileOffer offer;
        std::vector<std::string> names;
    };
    // Character-code order: capitals first.
    const Case cases[] = {
        {FileOffer::Window, {"B.JPG", "F.TIF", "a.jpg", "e.tif"}},
        {FileOffer::CommandLine,
         {"B.JPG", "D.JPEG", "F.TIF", "H.TIFF", "a.jpg", "c.jpeg", "e.tif", "g.tiff"}},
    };
    for (const Case& test : cases)
    {
        const wxArrayString paths = OfferedFiles(folder.Path(), test.offer);
        EXPECT_EQ(Names(paths), test.names) << static_cast<int>(test.offer);
        for (const wxString& path : paths)
            EXPECT_EQ(wxFileName(path).GetPath(), folder.Path()) << path;
        EXPECT_TRUE(OfferedFiles(folder.File("missing"), test.offer).empty());
    }
}

TEST(OutputPathFor, KeepsTheSourceNameInTheOutputFolderAndMakesItJpgOnRequest)
{
    struct Case
    {
        const char* source;
        const char* folder;
        bool saveToJpeg;
        const char* output;
    };
    const Case cases[] = {
        {"/photos/IMG 1.JPG", "/out", false, "/out/IMG 1.JPG"},
        {"/photos/IMG 1.JPG", "/out", true, "/out/IMG 1.jpg"},
        {"/photos/scan.tiff", "/out/", true, "/out/scan.jpg"},
        {"/photos/scan.tiff", "/photos", false, "/photos/scan.tiff"},
        {"/photos/a.b.tif", "relative/small", false, "relative/small/a.b.tif"},
        {"photo.jpeg", "/out", true, "/out/photo.jpg"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(OutputPathFor(test.source, test.folder, test.saveToJpeg), test.output)
            << test.source << " -> " << test.folder;
}

} // namespace
