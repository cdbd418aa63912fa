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

TEST(OfferedFiles, EveryExtensionAHandlerReadsInAnyCase)
{
    TempDir folder;
    MakeFiles(folder.Path(), {"a.jpg", "B.JPG", "c.jpeg", "d.JPE", "e.tif", "F.TIFF", "g.png",
                              "h.WebP", "i.heic", "j.HEIF", "k.hif", "l.avif", "m.jxl", "notes.txt",
                              "jpg", "n.jpg.txt", "o.gif", "p.bmp", "q.jxl.bak"});
    ASSERT_TRUE(wxFileName::Mkdir(folder.File("sub.jpg")));
    MakeFiles(folder.File("sub.jpg"), {"inner.jpg"});
    // Character-code order: capitals first.
    const std::vector<std::string> expected = {"B.JPG", "F.TIFF", "a.jpg",  "c.jpeg", "d.JPE",
                                               "e.tif", "g.png",  "h.WebP", "i.heic", "j.HEIF",
                                               "k.hif", "l.avif", "m.jxl"};
    const wxArrayString paths = OfferedFiles(folder.Path());
    EXPECT_EQ(Names(paths), expected);
    for (const wxString& path : paths)
        EXPECT_EQ(wxFileName(path).GetPath(), folder.Path()) << path;
    EXPECT_TRUE(OfferedFiles(folder.File("missing")).empty());
}

TEST(OutputPathFor, KeepsTheSourceNameInItsOwnFormatAndTakesTheExtensionOfAnyOther)
{
    struct Case
    {
        const char* source;
        const char* folder;
        OutputFormat format;
        const char* output;
    };
    const Case cases[] = {
        {"/photos/IMG 1.JPG", "/out", OutputFormat::Source, "/out/IMG 1.JPG"},
        {"/photos/IMG 1.JPG", "/out", OutputFormat::Jpeg, "/out/IMG 1.jpg"},
        {"/photos/scan.tiff", "/out/", OutputFormat::Jpeg, "/out/scan.jpg"},
        {"/photos/scan.tiff", "/photos", OutputFormat::Source, "/photos/scan.tiff"},
        {"/photos/a.b.tif", "relative/small", OutputFormat::Source, "relative/small/a.b.tif"},
        {"photo.jpeg", "/out", OutputFormat::Jpeg, "/out/photo.jpg"},
        // HEIF is read, never written: its own format gives way to JPEG.
        {"/phone/IMG_0001.HEIC", "/out", OutputFormat::Source, "/out/IMG_0001.jpg"},
        {"/phone/IMG_0001.heif", "/out", OutputFormat::Png, "/out/IMG_0001.png"},
        {"/web/a.png", "/out", OutputFormat::Source, "/out/a.png"},
        {"/web/a.png", "/out", OutputFormat::WebP, "/out/a.webp"},
        {"/web/a.webp", "/out", OutputFormat::Avif, "/out/a.avif"},
        {"/web/a.avif", "/out", OutputFormat::JpegXl, "/out/a.jxl"},
        {"/web/a.jxl", "/out", OutputFormat::Tiff, "/out/a.tif"},
        {"/web/a.AVIF", "/out", OutputFormat::Source, "/out/a.AVIF"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(OutputPathFor(test.source, test.folder, test.format), test.output)
            << test.source << " -> " << test.folder << " as " << NameOf(test.format);
}

} // namespace
