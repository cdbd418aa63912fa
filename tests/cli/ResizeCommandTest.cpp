// pixmora-resize over folders made here, run as a child process the way a
// script runs it.

#include "Identity.h"
#include "cli/ConsoleLog.h"
#include "cli/RunFilesHere.h"
#include "job/ComputeTargetSize.h"
#include "job/ResizeFile.h"
#include "tests/cli/ResizeProgram.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Arguments for the child and its captured stderr are both narrow UTF-8 strings, so paths are
// converted once here to compare them.
std::string Narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

nlohmann::json ReadReport(const wxString& path)
{
    // The whole report is parsed at once; an empty or malformed text makes nlohmann::json::parse
    // throw, which fails the test.
    return nlohmann::json::parse(ReadFileBytes(path));
}

/// Source name to the entry's status, in the report's order.
std::vector<std::pair<std::string, std::string>> Statuses(const nlohmann::json& report)
{
    std::vector<std::pair<std::string, std::string>> statuses;
    // Only each source's file name is kept, so expectations do not depend on the temporary
    // folder's path; a report without "results", "source" or "status" makes at() throw.
    for (const auto& entry : report.at("results"))
        statuses.emplace_back(
            Narrow(wxFileName(wxString::FromUTF8(entry.at("source").get<std::string>()))
                       .GetFullName()),
            entry.at("status").get<std::string>());
    return statuses;
}

/// A folder of good and broken files, named so that name order is the
/// order below.
struct MixedFolder
{
    TempDir dir;
    // The sizes give checkable targets at --width 48: a.jpg, 96 x 64, halves to 48 x 32, and
    // c.tif, 64 x 96, becomes 48 x 72. a.jpg alone carries camera EXIF.
    MixedFolder()
    {
        const Exiv2::ExifData exif = CameraExif(96, 64);
        FixtureOptions withExif;
        withExif.exif = &exif;
        EXPECT_TRUE(WriteFixture(dir.File("a.jpg"), 96, 64, withExif));
        EXPECT_TRUE(WriteFileBytes(dir.File("b-broken.jpg"), "not a picture at all"));
        EXPECT_TRUE(WriteFixture(dir.File("c.tif"), 64, 96));
        // Written as JPEG and TIFF under names no handler is registered for.
        EXPECT_TRUE(WriteFixture(dir.File("d.jpg"), 80, 60));
        EXPECT_TRUE(wxRenameFile(dir.File("d.jpg"), dir.File("d.JPEG")));
        EXPECT_TRUE(WriteFixture(dir.File("e.tif"), 60, 80));
        EXPECT_TRUE(wxRenameFile(dir.File("e.tif"), dir.File("e.tiff")));
        // Not a name a folder contributes.
        EXPECT_TRUE(WriteFileBytes(dir.File("f.gif"), "GIF89a, not offered"));
    }
};

/// The frame marker of a JPEG (0xC0 baseline, 0xC2 progressive), 0 when
/// none comes before the first scan.
int FrameMarker(const std::string& jpeg)
{
    // Starts after the two-byte start-of-image marker and walks one segment at a time: each is
    // 0xFF, a code and a big-endian length that counts its own two bytes but not the marker, hence
    // the 2 +. A segment of length 16 at offset 2 moves at to 20. The walk stops when fewer than
    // four bytes remain or a segment does not start with 0xFF.
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF)
    {
        const int code = static_cast<unsigned char>(jpeg[at + 1]);
        // Codes 0xC0 to 0xC2 are frames; a start of scan (0xDA) reached first means no frame
        // precedes the scan.
        if (code >= 0xC0 && code <= 0xC2)
            return code;
        if (code == 0xDA)
            return 0;
        at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8) +
              static_cast<unsigned char>(jpeg[at + 3]);
    }
    return 0;
}

bool StartsWith(const std::string& bytes, const std::string& magic)
{
    // A text shorter than magic compares unequal, so a truncated file is no match; an empty magic
    // matches anything.
    return bytes.compare(0, magic.size(), magic) == 0;
}

} // namespace

TEST(PixmoraResize, ReportsEveryInputInOrderAndExitsOneOnAFailure)
{
    MixedFolder source;
    TempDir out;
    const wxString report = out.File("report.json");
    const wxString outputs = out.File("small");
    // One serial run and one with two workers: the report order and statuses must be the same in
    // both, whatever order the workers finish in.
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // Emptying the output folder between passes keeps the second pass from finding the first
        // pass's outputs and reporting them as skipped-exists instead of written.
        wxFileName::Rmdir(outputs, wxPATH_RMDIR_RECURSIVE);
        const ProgramRun run = RunResize({"--width", "48", "-j", jobs, Narrow(source.dir.Path()),
                                          "-o", Narrow(outputs), "--report", Narrow(report)});
        // One failed input makes the exit status 1, and its name must appear on stderr.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("b-broken.jpg"), std::string::npos) << run.err;
        // stderr is a file here: nothing of the progress line.
        EXPECT_EQ(run.err.find('\r'), std::string::npos);
        EXPECT_EQ(run.err.find("done,"), std::string::npos);

        const nlohmann::json json = ReadReport(report);
        // Name order, with f.gif absent: the broken file keeps its place among the others instead
        // of moving to the end.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"a.jpg", "written"},
            {"b-broken.jpg", "failed"},
            {"c.tif", "written"},
            {"d.JPEG", "written"},
            {"e.tiff", "written"}};
        EXPECT_EQ(Statuses(json), expected);
        EXPECT_FALSE(json.at("interrupted").get<bool>());
        const auto& results = json.at("results");
        ASSERT_EQ(results.size(), 5u);
        // A result without a problem carries sizes and no message; the failed one carries a
        // message and no output.
        EXPECT_EQ(results[0].at("sourceSize"), nlohmann::json({{"width", 96}, {"height", 64}}));
        EXPECT_EQ(results[0].at("targetSize"), nlohmann::json({{"width", 48}, {"height", 32}}));
        EXPECT_FALSE(results[0].contains("message"));
        EXPECT_FALSE(results[1].contains("output"));
        EXPECT_FALSE(results[1].at("message").get<std::string>().empty());

        // Own names, own formats.
        EXPECT_TRUE(
            StartsWith(ReadFileBytes(wxFileName(outputs, "d.JPEG").GetFullPath()), "\xFF\xD8"));
        EXPECT_TRUE(StartsWith(ReadFileBytes(wxFileName(outputs, "e.tiff").GetFullPath()), "II*"));
        qlImage image;
        // c.tif is portrait: 48 of 64 is a factor of 0.75, so its 96 rows become 72.
        ASSERT_TRUE(LoadImage(wxFileName(outputs, "c.tif").GetFullPath(), image));
        EXPECT_EQ(image.GetWidth(), 48);
        EXPECT_EQ(image.GetHeight(), 72);
        // Only the four written outputs exist; nothing is left behind for the broken input.
        EXPECT_EQ(FolderEntries(outputs),
                  (std::vector<std::string>{"a.jpg", "c.tif", "d.JPEG", "e.tiff"}));
    }

    // Without the broken file every input is written: 0.
    ASSERT_TRUE(wxRemoveFile(source.dir.File("b-broken.jpg")));
    // --overwrite replaces the outputs the loop left, so each input is written again rather than
    // skipped.
    const ProgramRun clean = RunResize(
        {"--width", "48", "--overwrite", Narrow(source.dir.Path()), "-o", Narrow(outputs)});
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST(PixmoraResize, OutputsAreTheSameBytesForEveryJobCountAndAsResizeFile)
{
    TempDir source, out;
    // Widths of 300 to 340 make every file differ, and each carries EXIF and a colour profile, so
    // metadata handling is part of the bytes compared.
    const Exiv2::ExifData exif = CameraExif(300, 200);
    FixtureOptions withExif;
    withExif.exif = &exif;
    withExif.profile = FakeProfile(600);
    const std::vector<std::string> names = {"p1.jpg", "p2.jpg", "p3.tif", "p4.jpg", "p5.tif"};
    for (size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(WriteFixture(source.File(names[i]), 300 + 10 * int(i), 200, withExif));

    // --jpeg makes every output a .jpg, TIFF sources included, which the reference names below
    // rely on.
    const std::vector<std::string> options = {
        "--longer", "120", "--interpolator", "sharper", "--jpeg", "--quality", "77"};
    std::vector<std::string> errors;
    for (const char* jobs : {"1", "2", "3"})
    {
        std::vector<std::string> arguments = options;
        for (const char* more : {"-j", jobs})
            arguments.push_back(more);
        arguments.push_back(Narrow(source.Path()));
        arguments.push_back("-o");
        arguments.push_back(Narrow(out.File(jobs)));
        const ProgramRun run = RunResize(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // Each run's own output folder appears in its stderr; replacing it with OUT lets the three
        // job counts' messages be compared as text, and they must match.
        wxString err = wxString::FromUTF8(run.err);
        err.Replace(out.File(jobs), "OUT");
        errors.push_back(Narrow(err));
    }
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(errors[0], errors[2]);

    // The same settings given straight to ResizeFile in this process: --longer 120, sharper and
    // quality 77. Each command output must equal this reference byte for byte, for every job
    // count.
    ResizeRequest request;
    request.value = 120;
    request.dimension = ResizeDimension::LongerSide;
    request.interpolator = InterpolatorSetting::Sharper;
    request.quality = 77;
    for (const std::string& name : names)
    {
        SCOPED_TRACE(name);
        // Under --jpeg p3.tif is written as p3.jpg, so the expected name is the stem plus .jpg.
        const wxString jpgName = wxFileName(wxString(name)).GetName() + ".jpg";
        const wxString reference = out.File("reference-" + jpgName);
        ASSERT_TRUE(ResizeFile(source.File(name), reference, request).IsWritten());
        const std::string expected = ReadFileBytes(reference);
        ASSERT_FALSE(expected.empty());
        for (const char* jobs : {"1", "2", "3"})
            EXPECT_EQ(ReadFileBytes(wxFileName(out.File(jobs), jpgName).GetFullPath()), expected)
                << "-j " << jobs;
    }
}

TEST(PixmoraResize, ShrinkOnlyWritesSmallerFilesAtTheirOwnSize)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("big.jpg"), 300, 200));
    ASSERT_TRUE(WriteFixture(source.File("narrow.jpg"), 90, 200));
    ASSERT_TRUE(WriteFixture(source.File("small.tif"), 40, 30));

    struct Case
    {
        bool shrinkOnly;
        const char* name;
        int width, height;
    };
    // At --width 150, 300 x 200 halves to 150 x 100. Without --shrink-only, 90 x 200 grows by
    // 150/90 to 150 x 333 (333.3), and 40 x 30 grows by 3.75 to 150 x 112 (112.5).
    const Case kCases[] = {
        {true, "big.jpg", 150, 100},
        // 150 wide would enlarge it: its own size.
        {true, "narrow.jpg", 90, 200},
        {true, "small.tif", 40, 30},
        {false, "narrow.jpg", 150, 333},
        {false, "small.tif", 150, 112},
    };
    // Two runs into separate folders, shrunk and plain, so the cases below read from both.
    for (bool shrinkOnly : {true, false})
    {
        std::vector<std::string> arguments = {"--width", "150", Narrow(source.Path()), "-o",
                                              Narrow(out.File(shrinkOnly ? "shrunk" : "plain"))};
        if (shrinkOnly)
            arguments.push_back("--shrink-only");
        const ProgramRun run = RunResize(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        qlImage image;
        const wxString output =
            wxFileName(out.File(c.shrinkOnly ? "shrunk" : "plain"), c.name).GetFullPath();
        ASSERT_TRUE(LoadImage(output, image));
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(image.GetHeight(), c.height);
    }

    // Through the same pipeline: the bytes of a resize to the source's width.
    ResizeRequest ownWidth;
    ownWidth.dimension = ResizeDimension::Width;
    ownWidth.value = 90;
    const wxString reference = out.File("reference.jpg");
    // The kept-size output is not a copy of the source: a byte copy would differ from this decode
    // and encode at width 90.
    ASSERT_TRUE(ResizeFile(source.File("narrow.jpg"), reference, ownWidth).IsWritten());
    EXPECT_EQ(ReadFileBytes(wxFileName(out.File("shrunk"), "narrow.jpg").GetFullPath()),
              ReadFileBytes(reference));
}

TEST(PixmoraResize, ExistingOutputsAreSkippedUnlessOverwriteAndTheSourceIsProtected)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 100, 80));
    // Placeholder bytes stand where a.jpg's output goes; a run without --overwrite must leave them
    // as they are.
    const wxString output = wxFileName(out.Path(), "a.jpg").GetFullPath();
    ASSERT_TRUE(WriteFileBytes(output, "older output"));
    const wxString report = out.File("report.json");
    // A single file, not a folder, is named; common holds what every run below shares, and only -o
    // and --overwrite vary.
    const std::vector<std::string> common = {"--width", "50", Narrow(source.File("a.jpg")),
                                             "--report", Narrow(report)};

    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"-o", Narrow(out.Path())});
    ProgramRun run = RunResize(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(output), "older output");
    // A skipped output still exits 0 and its report entry says why.
    EXPECT_EQ(ReadReport(report).at("results").at(0).at("status"), "skipped-exists");
    EXPECT_FALSE(ReadReport(report).at("results").at(0).at("message").get<std::string>().empty());

    arguments.push_back("--overwrite");
    run = RunResize(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // With --overwrite the placeholder is replaced by a JPEG, seen from its first two bytes.
    EXPECT_TRUE(StartsWith(ReadFileBytes(output), "\xFF\xD8"));
    EXPECT_EQ(ReadReport(report).at("results").at(0).at("status"), "written");

    // The source's own folder as DIR: refused, then allowed.
    const std::string original = ReadFileBytes(source.File("a.jpg"));
    arguments = common;
    arguments.insert(arguments.end(), {"-o", Narrow(source.Path())});
    // Writing into the source's own folder would replace a.jpg itself: without --overwrite this
    // fails with exit 1, names the option, leaves the source bytes as they were, and reports
    // failed rather than skipped-exists.
    run = RunResize(arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("--overwrite"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(source.File("a.jpg")), original);
    EXPECT_EQ(ReadReport(report).at("results").at(0).at("status"), "failed");
    arguments.push_back("--overwrite");
    run = RunResize(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    qlImage image;
    ASSERT_TRUE(LoadImage(source.File("a.jpg"), image));
    // With --overwrite the source itself becomes its 50-wide resize.
    EXPECT_EQ(image.GetWidth(), 50);
}

TEST(PixmoraResize, ADanglingLinkAtTheOutputIsAnExistingOutput)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 100, 80));
    // Writing through the link would create the file it names.
    const wxString named = out.File("later.jpg");
    const wxString link = out.File("a.jpg");
    // symlink(target, link): out/a.jpg names later.jpg, which does not exist.
    ASSERT_EQ(::symlink(Narrow(named).c_str(), Narrow(link).c_str()), 0);
    const wxString report = out.File("report.json");
    std::vector<std::string> arguments = {
        "--width",  "50",          Narrow(source.File("a.jpg")), "-o", Narrow(out.Path()),
        "--report", Narrow(report)};

    ProgramRun run = RunResize(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // A link counts as an existing output even when its target is missing: the run skips it, and
    // later.jpg is never created.
    EXPECT_EQ(ReadReport(report).at("results").at(0).at("status"), "skipped-exists");
    EXPECT_EQ(ReadReport(report).at("results").at(0).at("message"),
              "the output exists; give --overwrite to replace it");
    EXPECT_FALSE(wxFileName::Exists(named, wxFILE_EXISTS_ANY));

    arguments.push_back("--overwrite");
    run = RunResize(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadReport(report).at("results").at(0).at("status"), "written");
    // With --overwrite the write goes through the link: later.jpg holds the JPEG, and a.jpg is
    // still a symlink, not a regular file put in its place.
    EXPECT_TRUE(StartsWith(ReadFileBytes(named), "\xFF\xD8"));
    EXPECT_TRUE(wxFileName::Exists(link, wxFILE_EXISTS_SYMLINK | wxFILE_EXISTS_NO_FOLLOW));
}

TEST(PixmoraResize, TheSecondInputWithAnOutputNameTakenIsRefused)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 100, 80));
    ASSERT_TRUE(WriteFixture(source.File("a.tif"), 100, 80));
    ASSERT_TRUE(wxMkdir(source.File("other")));
    ASSERT_TRUE(WriteFixture(source.File("other") + "/b.tif", 100, 80));
    ASSERT_TRUE(WriteFixture(source.File("b.tif"), 100, 80));
    const wxString report = out.File("report.json");
    // a.jpg and a.tif both give a.jpg; two b.tif named one by one.
    const ProgramRun run =
        RunResize({"--width", "50", "--jpeg", Narrow(source.Path()), Narrow(source.File("b.tif")),
                   Narrow(source.File("other") + "/b.tif"), "-o", Narrow(out.File("o")), "--report",
                   Narrow(report)});
    EXPECT_EQ(run.status, 1) << run.err;
    // In input order: the folder gives a.jpg, a.tif and b.tif (other is not entered without -r),
    // then b.tif is named again and then other/b.tif. The first input to claim an output name is
    // written and each later one fails, which makes the exit status 1.
    const std::vector<std::pair<std::string, std::string>> expected = {{"a.jpg", "written"},
                                                                       {"a.tif", "failed"},
                                                                       {"b.tif", "written"},
                                                                       {"b.tif", "failed"},
                                                                       {"b.tif", "failed"}};
    const nlohmann::json json = ReadReport(report);
    EXPECT_EQ(Statuses(json), expected);
    // The reason appears both in the report message and on stderr.
    EXPECT_NE(json.at("results").at(1).at("message").get<std::string>().find("same output name"),
              std::string::npos);
    EXPECT_NE(run.err.find("same output name"), std::string::npos) << run.err;
}

TEST(PixmoraResize, RecursiveMirrorsTheTreeAndExplicitFilesTakeAnyExtension)
{
    TempDir source, out;
    ASSERT_TRUE(wxFileName::Mkdir(source.File("x") + "/y", wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    ASSERT_TRUE(WriteFixture(source.File("top.jpg"), 60, 40));
    ASSERT_TRUE(WriteFixture(source.File("x") + "/mid.tif", 60, 40));
    ASSERT_TRUE(WriteFixture(source.File("x") + "/y/deep.JPG", 60, 40));
    // A JPEG under a name no folder offers.
    ASSERT_TRUE(WriteFixture(source.File("x") + "/y/pic.jpg", 60, 40));
    ASSERT_TRUE(wxRenameFile(source.File("x") + "/y/pic.jpg", source.File("x") + "/y/pic.xpm"));

    // Without -r only files at the top are taken, so flat holds top.jpg alone.
    ProgramRun run =
        RunResize({"--width", "30", Narrow(source.Path()), "-o", Narrow(out.File("flat"))});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FolderEntries(out.File("flat")), std::vector<std::string>{"top.jpg"});

    // With -r the subfolders are mirrored; deep.JPG keeps its upper-case extension, and pic.xpm is
    // left out of a folder run.
    run = RunResize({"-r", "--width", "30", Narrow(source.Path()), "-o", Narrow(out.File("tree"))});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FolderEntries(out.File("tree")), (std::vector<std::string>{"top.jpg", "x"}));
    EXPECT_EQ(FolderEntries(out.File("tree") + "/x"), (std::vector<std::string>{"mid.tif", "y"}));
    EXPECT_EQ(FolderEntries(out.File("tree") + "/x/y"), std::vector<std::string>{"deep.JPG"});

    // Named on its own, pic.xpm is taken whatever its extension and decoded as the JPEG it is.
    run = RunResize(
        {"--width", "30", Narrow(source.File("x") + "/y/pic.xpm"), "-o", Narrow(out.File("xpm"))});
    EXPECT_EQ(run.status, 0) << run.err;
    qlImage image;
    // A format no handler of ours writes gives way to JPEG.
    ASSERT_TRUE(LoadImage(wxFileName(out.File("xpm"), "pic.jpg").GetFullPath(), image));
    EXPECT_EQ(image.GetWidth(), 30);
}

TEST(PixmoraResize, FormatNamesTheOutputsOfEveryFileAndJpegStillMeansJpeg)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 60, 40));
    ASSERT_TRUE(WriteFixture(source.File("b.tif"), 60, 40));
    struct Case
    {
        std::vector<std::string> options;
        std::vector<std::string> outputs;
    };
    // No option and --format source keep each source's format; --jpeg, alone or with --format
    // jpeg, makes both .jpg; tiff and png rename and re-encode both.
    const Case kCases[] = {
        {{}, {"a.jpg", "b.tif"}},
        {{"--format", "source"}, {"a.jpg", "b.tif"}},
        {{"--jpeg"}, {"a.jpg", "b.jpg"}},
        {{"--format", "jpeg", "--jpeg"}, {"a.jpg", "b.jpg"}},
        {{"--format", "tiff"}, {"a.tif", "b.tif"}},
        {{"--format", "png"}, {"a.png", "b.png"}},
    };
    int run = 0;
    for (const Case& c : kCases)
    {
        // A fresh folder per case, so no output carries over and none is skipped.
        const wxString folder = out.File(wxString::Format("run%d", run++));
        std::vector<std::string> arguments = {"--width", "30"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.insert(arguments.end(), {Narrow(source.Path()), "-o", Narrow(folder)});
        const ProgramRun result = RunResize(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(FolderEntries(folder), c.outputs) << c.options.size();
        for (const std::string& name : c.outputs)
        {
            qlImage image;
            EXPECT_TRUE(LoadImage(folder + "/" + wxString::FromUTF8(name), image)) << name;
            EXPECT_EQ(image.GetWidth(), 30) << name;
        }
    }
}

TEST(PixmoraResize, AFolderWithoutPicturesIsSaidInOneLineAndIsNoFailure)
{
    TempDir source, out;
    // A text file and an empty subfolder: neither is a picture, and without -r the subfolder is
    // not entered.
    ASSERT_TRUE(WriteFileBytes(source.File("notes.txt"), "no picture here"));
    ASSERT_TRUE(wxFileName::Mkdir(source.File("empty")));
    const ProgramRun run =
        RunResize({"--width", "30", Narrow(source.Path()), "-o", Narrow(out.File("o"))});
    EXPECT_EQ(run.status, 0) << run.err;
    // Exit 0 with exactly two stderr lines: the no-pictures line, which lists extensions that are
    // taken, such as .heic, and the zero summary.
    EXPECT_NE(run.err.find("No pictures in '" + Narrow(source.Path()) + "'"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(".heic"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("0 written, 0 skipped, 0 failed."), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
}

TEST(PixmoraResize, UsageErrorsNameTheProblemAndExitTwo)
{
    TempDir dir;
    const std::string in = Narrow(dir.Path());
    const std::string out = Narrow(dir.File("out"));
    struct Case
    {
        std::vector<std::string> arguments;
        const char* says;
    };
    // Each argument list breaks one rule; the expected text is a part of the message, such as the
    // value's name or the clashing pair.
    const Case kCases[] = {
        {{in, "-o", out}, "no size given"},
        {{"--width", "10", "--height", "10", in, "-o", out}, "more than one size"},
        {{"--width", "0", in, "-o", out}, "--width must be at least 1"},
        {{"--percent", "-3", in, "-o", out}, "--percent must be at least 1"},
        {{"--longer", "ten", in, "-o", out}, "'ten' is not a correct numeric value"},
        {{"--width", "99999999999", in, "-o", out}, "--width is too large"},
        {{"--width", "10", "--quality", "101", in, "-o", out}, "--quality must be from 0 to 100"},
        {{"--width", "10", "--quality", "-1", in, "-o", out}, "--quality must be from 0 to 100"},
        {{"--width", "10", "--interpolator", "cubic", in, "-o", out},
         "unknown interpolator 'cubic'"},
        {{"--width", "10", "-j", "0", in, "-o", out}, "--jobs must be at least 1"},
        {{"--width", "10", "-j", "many", in, "-o", out}, "'many' is not a correct numeric value"},
        {{"--width", "10", in}, "no output folder given"},
        {{"--width", "10", "-o", out}, "no input given"},
        {{"--width", "10", "--frobnicate", in, "-o", out}, "frobnicate"},
        {{"--width", "10", "-o"}, "requires a value"},
        {{"--width", "10", "-q", "-v", in, "-o", out}, "-q and -v"},
        {{"--width", "10", "--keep-orientation", "--strip", in, "-o", out},
         "--keep-orientation and --strip exclude each other"},
        // A format that is read: said so, with the words that are taken.
        {{"--width", "10", "--format", "heic", in, "-o", out},
         "HEIF pictures are read, not written: --format takes source, jpeg, tiff, png, webp, "
         "avif or jxl"},
        {{"--width", "10", "--format", "gif", in, "-o", out},
         "unknown format 'gif' (source, jpeg, tiff, png, webp, avif or jxl)"},
        {{"--width", "10", "--jpeg", "--format", "png", in, "-o", out},
         "--jpeg and --format png exclude each other"},
        {{"--width", "10", "--max-pixels", "0", in, "-o", out},
         "--max-pixels must be at least 1, not 0"},
        {{"--width", "10", "--max-pixels", "many", in, "-o", out},
         "'many' is not a correct numeric value"},
        {{"--width", "10", "--baseline", in, "-o", out}, "--baseline applies to --compact"},
    };
    for (const Case& c : kCases)
    {
        std::string line;
        for (const std::string& argument : c.arguments)
            line += argument + " ";
        SCOPED_TRACE(line);
        const ProgramRun run = RunResize(c.arguments);
        // Every usage error exits 2, names its problem, points to --help and takes exactly two
        // lines.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    }
    // None of the cases created the output folder: arguments are refused before anything is
    // written.
    EXPECT_FALSE(wxDirExists(dir.File("out")));

    const ProgramRun help = RunResize({"--help"});
    EXPECT_EQ(help.status, 0);
    // The help must name every listed option, must not name --worker, and must mention .heic.
    for (const char* option :
         {"--output",      "--width",        "--height",  "--longer", "--shorter",
          "--percent",     "--interpolator", "--format",  "--jpeg",   "--quality",
          "--shrink-only", "--overwrite",    "--strip",   "--fast",   "--recursive",
          "--jobs",        "--quiet",        "--verbose", "--report", "--version",
          "--max-pixels",  "--compact",      "--baseline"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.out.find("--worker"), std::string::npos);
    EXPECT_NE(help.out.find(".heic"), std::string::npos) << help.out;
    // --version prints the program name and PIXMORA_VERSION on stdout and nothing more.
    EXPECT_EQ(RunResize({"--version"}).out, "pixmora-resize " PIXMORA_VERSION "\n");
}

// A named pipe with a picture's name in a folder is named in the listing
// and never opened: the run ends by itself (bounded here, so that a hang
// fails instead of blocking the suite).
TEST(PixmoraResize, ANamedPipeInAFolderIsRefusedWithoutOpeningIt)
{
    TempDir source;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 64, 48));
    // mkfifo makes b.jpg a named pipe; opening it for reading would wait for a writer, so the run
    // is watched against a deadline.
    ASSERT_EQ(::mkfifo(source.File("b.jpg").fn_str(), 0600), 0);
    ASSERT_TRUE(WriteFixture(source.File("c.tif"), 40, 30));
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + jobs);
        TempDir out;
        const std::string errPath = Narrow(out.File("stderr.txt"));
        // StartResize returns the child's pid at once and sends its stderr to errPath, so the
        // child can be polled instead of waited on.
        const pid_t pid =
            StartResize({"--width", "20", "-j", jobs, Narrow(source.Path()), "-o",
                         Narrow(out.File("o")), "--report", Narrow(out.File("r.json"))},
                        errPath);
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Polls every 20 ms while waitpid says the child is still running, until the deadline.
        while (::waitpid(pid, nullptr, WNOHANG | WNOWAIT) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Past the deadline the child is killed and reaped before failing, so no process outlives
        // the test.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            ::kill(pid, SIGKILL);
            WaitForExit(pid);
            FAIL() << "the run did not end within 30 s";
        }
        // The refused pipe counts as a failure, so the exit status is 1.
        EXPECT_EQ(WaitForExit(pid), 1);
        const std::string err = ReadFileBytes(out.File("stderr.txt"));
        EXPECT_NE(err.find("Can't resize '" + Narrow(source.File("b.jpg")) +
                           "': it is a named pipe, not a regular file, and is not opened."),
                  std::string::npos)
            << err;
        // b.jpg sorts second but is listed last, after the files that were resized.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"a.jpg", "written"}, {"c.tif", "written"}, {"b.jpg", "failed"}};
        EXPECT_EQ(Statuses(ReadReport(out.File("r.json"))), expected);
    }
}

// The limit is judged from each header, in the parent and in every worker.
TEST(PixmoraResize, MaxPixelsRefusesLargerPicturesWithEveryJobCount)
{
    TempDir source;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 64, 48)); // 3072 pixels
    ASSERT_TRUE(WriteFixture(source.File("b.tif"), 40, 30)); // 1200 pixels
    struct Case
    {
        const char* maxPixels; // nullptr: the default
        const char* jobs;
        const char* aStatus;
    };
    // a.jpg has 64 x 48 = 3072 pixels: a limit of 3072 admits it and 3071 refuses it. A limit of
    // 1200 equals b.tif's 40 x 30, so b is still written while a fails.
    const Case cases[] = {
        {nullptr, "1", "written"}, {"3072", "1", "written"}, {"3071", "1", "failed"},
        {"3071", "2", "failed"},   {"1200", "2", "failed"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.maxPixels ? c.maxPixels : "default") + " -j " + c.jobs);
        TempDir out;
        std::vector<std::string> arguments = {"--width",
                                              "20",
                                              "-j",
                                              c.jobs,
                                              Narrow(source.Path()),
                                              "-o",
                                              Narrow(out.File("o")),
                                              "--report",
                                              Narrow(out.File("r.json"))};
        // The limit goes before --width; the default case adds nothing.
        if (c.maxPixels != nullptr)
            arguments.insert(arguments.begin(), {"--max-pixels", c.maxPixels});
        const ProgramRun run = RunResize(arguments);
        const bool aWritten = std::string(c.aStatus) == "written";
        // One refused file makes exit 1, and the message names the format and the header's size.
        EXPECT_EQ(run.status, aWritten ? 0 : 1) << run.err;
        const nlohmann::json report = ReadReport(out.File("r.json"));
        const std::vector<std::pair<std::string, std::string>> expected = {{"a.jpg", c.aStatus},
                                                                           {"b.tif", "written"}};
        EXPECT_EQ(Statuses(report), expected);
        if (!aWritten)
        {
            EXPECT_NE(run.err.find("JPEG: image of 64 x 48 pixels is too large."),
                      std::string::npos)
                << run.err;
        }
    }
}

// The worker processes get the option as the program did: every job count
// writes a tagged source's pixels as an untagged one's.
TEST(PixmoraResize, StripWritesNoMetadataWithEveryJobCount)
{
    TempDir source, plain;
    const Exiv2::ExifData exif = CameraExif(120, 90);
    const Exiv2::XmpData xmp = AgencyXmp(120, 90);
    const Exiv2::IptcData iptc = AgencyIptc();
    FixtureOptions tagged;
    tagged.exif = &exif;
    tagged.xmp = &xmp;
    tagged.iptc = &iptc;
    tagged.comment = "A JPEG comment";
    for (const char* name : {"a.jpg", "b.jpg"})
    {
        ASSERT_TRUE(WriteFixture(source.File(name), 120, 90, tagged));
        ASSERT_TRUE(WriteFixture(plain.File(name), 120, 90));
    }
    TempDir out;
    // Outputs from untagged copies of the same pixels, the bytes a stripped output must equal.
    ASSERT_EQ(
        RunResize({"--width", "60", Narrow(plain.Path()), "-o", Narrow(out.File("plain"))}).status,
        0);
    const ProgramRun kept =
        RunResize({"--width", "60", Narrow(source.Path()), "-o", Narrow(out.File("kept"))});
    ASSERT_EQ(kept.status, 0) << kept.err;
    // Without --strip, XMP reaches the output, so the comparison below shows what --strip removes.
    const std::unique_ptr<Exiv2::Image> carried = ReadMetadata(out.File("kept") + wxT("/a.jpg"));
    ASSERT_TRUE(carried);
    EXPECT_FALSE(carried->xmpData().empty());

    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const wxString folder = out.File(wxString::Format(wxT("strip%s"), jobs));
        const ProgramRun run =
            RunResize({"--width", "60", "--strip", "-j", jobs, Narrow(source.Path()), "-o",
                       Narrow(folder), "--report", Narrow(folder + wxT(".json"))});
        // stderr holds only the summary: a stripped file gives no warning of its own.
        EXPECT_EQ(run.err, "pixmora-resize: 2 written, 0 skipped, 0 failed.\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Statuses(ReadReport(folder + wxT(".json"))),
                  (std::vector<std::pair<std::string, std::string>>{{"a.jpg", "written"},
                                                                    {"b.jpg", "written"}}));
        // Each stripped output equals the untagged copy's output byte for byte, with one worker
        // and with two.
        for (const char* name : {"a.jpg", "b.jpg"})
            EXPECT_TRUE(ReadFileBytes(folder + wxT("/") + name) ==
                        ReadFileBytes(out.File("plain") + wxT("/") + name))
                << name;
    }
}

// --fast reaches the job in every worker process: a JPEG reduced to a
// tenth is decoded as a draft, to the size it asks for, and one reduced to a
// third, as a TIFF is, exactly.
TEST(PixmoraResize, FastDecodesDraftsOnlyWhereAReductionLeavesRoom)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("large.jpg"), 1000, 600));
    ASSERT_TRUE(WriteFixture(source.File("large.tif"), 1000, 600));
    ASSERT_TRUE(WriteFixture(source.File("small.jpg"), 300, 180));
    // Outputs without --fast, to compare against.
    const ProgramRun exact =
        RunResize({"--width", "100", Narrow(source.Path()), "-o", Narrow(out.File("exact"))});
    ASSERT_EQ(exact.status, 0) << exact.err;
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const wxString folder = out.File(wxString::Format(wxT("fast%s"), jobs));
        const ProgramRun run = RunResize(
            {"--width", "100", "--fast", "-j", jobs, Narrow(source.Path()), "-o", Narrow(folder)});
        EXPECT_EQ(run.err, "pixmora-resize: 3 written, 0 skipped, 0 failed.\n");
        EXPECT_EQ(run.status, 0);
        const auto bytes = [](const wxString& dir, const char* name)
        { return ReadFileBytes(dir + wxT("/") + name); };
        // Width 1000 to 100 is a reduction of ten, so --fast changes large.jpg's bytes and still
        // yields 100 x 60.
        EXPECT_FALSE(bytes(folder, "large.jpg") == bytes(out.File("exact"), "large.jpg"));
        qlImage draft;
        ASSERT_TRUE(LoadImage(folder + wxT("/large.jpg"), draft));
        EXPECT_EQ(draft.GetWidth(), 100);
        EXPECT_EQ(draft.GetHeight(), 60);
        // small.jpg (300 to 100, a third) and the TIFF come out byte for byte as without --fast.
        for (const char* name : {"large.tif", "small.jpg"})
            EXPECT_TRUE(bytes(folder, name) == bytes(out.File("exact"), name)) << name;
    }
}

// --compact reaches the encoder in every worker process: as close to the
// resized pixels as the default JPEG in fewer bytes, progressive unless
// --baseline; other formats are unchanged.
TEST(PixmoraResize, CompactWritesSmallerJpegsWithNearlyTheSamePixels)
{
    TempDir source, out;
    const Exiv2::ExifData exif = CameraExif(400, 300);
    FixtureOptions withExif;
    withExif.exif = &exif;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 400, 300, withExif));
    ASSERT_TRUE(WriteFixture(source.File("b.tif"), 300, 400));
    const ProgramRun plain =
        RunResize({"--width", "200", Narrow(source.Path()), "-o", Narrow(out.File("plain"))});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto bytes = [](const wxString& dir, const char* name)
    { return ReadFileBytes(dir + wxT("/") + name); };
    // The default output is a baseline JPEG.
    EXPECT_EQ(FrameMarker(bytes(out.File("plain"), "a.jpg")), 0xC0);
    qlImage plainPixels;
    ASSERT_TRUE(LoadImage(out.File("plain") + wxT("/a.jpg"), plainPixels));
    // The resized pixels before any JPEG encoding.
    const ProgramRun reference =
        RunResize({"--width", "200", "--format", "tiff", Narrow(source.File("a.jpg")), "-o",
                   Narrow(out.File("reference"))});
    ASSERT_EQ(reference.status, 0) << reference.err;
    qlImage referencePixels;
    ASSERT_TRUE(LoadImage(out.File("reference") + wxT("/a.tif"), referencePixels));
    ASSERT_EQ(referencePixels.GetWidth(), plainPixels.GetWidth());
    ASSERT_EQ(referencePixels.GetHeight(), plainPixels.GetHeight());
    // Mean absolute difference per sample over three bytes per pixel; both pictures must have the
    // same size, which the ASSERTs before each call check.
    const auto MeanDifference = [](const qlImage& a, const qlImage& b)
    {
        double sum = 0;
        const size_t samples = size_t(a.GetWidth()) * a.GetHeight() * 3;
        for (size_t i = 0; i < samples; ++i)
            sum += std::abs(a.GetData()[i] - b.GetData()[i]);
        return sum / static_cast<double>(samples);
    };

    struct Case
    {
        std::vector<std::string> options;
        int frame;
    };
    const Case kCases[] = {{{"--compact"}, 0xC2}, {{"--compact", "--baseline"}, 0xC0}};
    for (const Case& c : kCases)
        for (const char* jobs : {"1", "2"})
        {
            // The folder name is the job count followed by the option count, e.g. "11" for
            // --compact with -j 1 and "22" for --compact --baseline with -j 2, so all four runs
            // stay apart.
            const wxString folder =
                out.File(wxString::Format(wxT("%s%d"), jobs, static_cast<int>(c.options.size())));
            std::vector<std::string> arguments = {
                "--width", "200", "-j", jobs, Narrow(source.Path()), "-o", Narrow(folder)};
            arguments.insert(arguments.begin(), c.options.begin(), c.options.end());
            SCOPED_TRACE(std::string("-j ") + jobs + " " + c.options.back());
            const ProgramRun run = RunResize(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string compact = bytes(folder, "a.jpg");
            EXPECT_EQ(FrameMarker(compact), c.frame);
            // The compact JPEG must be smaller than the default one.
            EXPECT_LT(compact.size(), bytes(out.File("plain"), "a.jpg").size());
            qlImage pixels;
            ASSERT_TRUE(LoadImage(folder + wxT("/a.jpg"), pixels));
            ASSERT_EQ(pixels.GetWidth(), plainPixels.GetWidth());
            ASSERT_EQ(pixels.GetHeight(), plainPixels.GetHeight());
            // As close to the resized pixels as the default output is: the
            // steps and rounding differ, the look must not.
            const double compactError = MeanDifference(pixels, referencePixels);
            // Up to 10% more mean error than the default output, measured against the same TIFF
            // reference.
            EXPECT_LT(compactError, MeanDifference(plainPixels, referencePixels) * 1.1)
                << compactError;
            std::unique_ptr<Exiv2::Image> metadata = ReadMetadata(folder + wxT("/a.jpg"));
            ASSERT_TRUE(metadata);
            // The EXIF pixel width is updated to the resized 200.
            EXPECT_EQ(metadata->exifData()["Exif.Photo.PixelXDimension"].toLong(), 200);
            // The TIFF is not touched by --compact.
            EXPECT_TRUE(bytes(folder, "b.tif") == bytes(out.File("plain"), "b.tif"));
        }
}

TEST(PixmoraResize, VerboseAddsTheLibrariesWarningsOnlyWhenAsked)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("whole.jpg"), 128, 96));
    const std::string whole = ReadFileBytes(source.File("whole.jpg"));
    // Cut short: libjpeg recovers and warns.
    ASSERT_TRUE(WriteFileBytes(source.File("cut.jpg"), whole.substr(0, whole.size() * 2 / 3)));
    // Only cut.jpg stays in the folder, so each run has exactly one damaged input.
    ASSERT_TRUE(wxRemoveFile(source.File("whole.jpg")));
    for (const char* jobs : {"1", "2"})
        for (bool verbose : {false, true})
        {
            SCOPED_TRACE(std::string(verbose ? "-v" : "quiet") + " -j " + jobs);
            // --overwrite because every pass writes into the same folder.
            std::vector<std::string> arguments = {
                "--width",         "64", "--overwrite", "-j", jobs, Narrow(source.Path()), "-o",
                Narrow(out.Path())};
            if (verbose)
                arguments.push_back("-v");
            const ProgramRun run = RunResize(arguments);
            EXPECT_EQ(run.status, 0) << run.err;
            // The damage is said in one warning either way; the library's
            // own line comes with -v.
            EXPECT_NE(run.err.find("Warning: '" + Narrow(source.File("cut.jpg")) + "' is damaged"),
                      std::string::npos)
                << run.err;
            // The JPEG library's own warning appears exactly when -v is given, with one worker or
            // two.
            EXPECT_EQ(run.err.find("JPEG library warning: Corrupt JPEG data") != std::string::npos,
                      verbose)
                << run.err;
        }
    // -q silences stderr entirely, the damage warning and the summary included.
    const ProgramRun quiet = RunResize(
        {"--width", "64", "--overwrite", "-q", Narrow(source.Path()), "-o", Narrow(out.Path())});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST(PixmoraResize, AProgressLineOnlyOnATerminal)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 100, 80));
    ASSERT_TRUE(WriteFixture(source.File("b.jpg"), 100, 80));
    // A terminal as stderr is what turns the progress line on.
    const ProgramRun run = RunResizeOnTerminal(
        {"--width", "50", "-j", "1", Narrow(source.Path()), "-o", Narrow(out.Path())});
    EXPECT_EQ(run.status, 0) << run.err;
    // Each update begins with a carriage return to rewrite the same line, from 0/2 to 2/2, and
    // names the current file after a colon.
    EXPECT_NE(run.err.find("\r0/2 done"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": b.jpg"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\r2/2 done"), std::string::npos) << run.err;
    // Cleared before the summary line.
    EXPECT_NE(run.err.find("\r\x1b[Kpixmora-resize: 2 written"), std::string::npos) << run.err;
}

TEST(PixmoraResize, AFileIsSaidToStartOnlyOnceTheOneBeforeItIsDone)
{
    // The driver works on the next file beside the current one; what a
    // progress line names must still follow the files one after another.
    TempDir source, out;
    std::vector<WorkerTask> tasks;
    for (std::size_t i = 0; i < 4; ++i)
    {
        const wxString name = wxString::Format("%zu.jpg", i);
        ASSERT_TRUE(WriteFixture(source.File(name), 600, 400));
        // Each task holds a source and output path and its index, which the listener gets back.
        tasks.push_back({{source.File(name), out.File(name)}, i});
    }
    ResizeOptions options;
    options.request.value = 150;
    ConsoleLog log(ConsoleLog::Mode::Keep);
    std::vector<std::string> events;
    // The callbacks record events in the order they come; every file must also be written.
    FileListener listener;
    listener.started = [&](std::size_t i) { events.push_back("start " + std::to_string(i)); };
    listener.finished = [&](std::size_t i, const FileOutcome& outcome)
    {
        EXPECT_TRUE(outcome.result.IsWritten()) << i;
        events.push_back("done " + std::to_string(i));
    };
    // Runs the tasks in this process, calling the listener as files start and finish.
    RunFilesHere(tasks, options, log, listener);
    // Strict alternation: no file starts before the one before it is done.
    EXPECT_EQ(events, (std::vector<std::string>{"start 0", "done 0", "start 1", "done 1", "start 2",
                                                "done 2", "start 3", "done 3"}));
}

TEST(PixmoraResize, AnInterruptedRunLeavesNoTemporaryAndNoPartialFile)
{
    TempDir source;
    // Twelve 3000 x 2000 JPEGs, so the run is still busy when the signal arrives.
    const int count = 12;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(WriteFixture(source.File(wxString::Format("photo%02d.jpg", i)), 3000, 2000));
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + jobs);
        TempDir out;
        const wxString outputs = out.File("o");
        const std::string errPath = Narrow(out.File("stderr.txt"));
        // At --width 2900 the height is 2000 x 2900 / 3000 = 1933.3, so 1933, the size every
        // output left must have.
        const pid_t pid = StartResize({"--width", "2900", "-j", jobs, Narrow(source.Path()), "-o",
                                       Narrow(outputs), "--report", Narrow(out.File("r.json"))},
                                      errPath);
        ASSERT_GT(pid, 0);
        // The signal comes once the first file is written, while the others
        // are in hand.
        while (!wxFileExists(wxFileName(outputs, "photo00.jpg").GetFullPath()) &&
               ::waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The loop above polls every 5 ms until the first output appears or the child ends on its
        // own.
        ASSERT_EQ(::kill(pid, SIGINT), 0);
        // 130 is 128 plus SIGINT's number 2, the usual exit status for a run ended by that signal.
        EXPECT_EQ(WaitForExit(pid), 130) << ReadFileBytes(out.File("stderr.txt"));

        const std::vector<std::string> left = FolderEntries(outputs);
        EXPECT_GE(left.size(), 1u);
        EXPECT_LT(left.size(), size_t(count));
        for (const std::string& name : left)
        {
            SCOPED_TRACE(name);
            // Every file left is a complete output: no dot-named file, and each decodes at the
            // full target size.
            EXPECT_NE(name[0], '.');
            qlImage image;
            ASSERT_TRUE(
                LoadImage(wxFileName(outputs, wxString::FromUTF8(name)).GetFullPath(), image));
            EXPECT_EQ(image.GetWidth(), 2900);
            EXPECT_EQ(image.GetHeight(), 1933);
        }
        const nlohmann::json report = ReadReport(out.File("r.json"));
        EXPECT_TRUE(report.at("interrupted").get<bool>());
        // Every input has an entry, begun or not.
        ASSERT_EQ(report.at("results").size(), size_t(count));
        size_t written = 0, notStarted = 0;
        for (const auto& entry : report.at("results"))
        {
            written += entry.at("status") == "written";
            notStarted += entry.contains("message") &&
                          entry.at("message") == "not started: the run was interrupted";
        }
        EXPECT_EQ(written, left.size());
        // Files never begun are not called failed; the closing line
        // accounts for every input.
        const std::string err = ReadFileBytes(out.File("stderr.txt"));
        EXPECT_EQ(err.find(" failed"), std::string::npos) << err;
        EXPECT_GT(notStarted, 0u) << err;
        std::size_t stopped = 0;
        // The stopped count is the number before " stopped, ": rfind finds the space before it.
        // From "3 written, 2 stopped, 7 not started" it gives 2; without the phrase it stays 0.
        const std::size_t at = err.find(" stopped, ");
        if (at != std::string::npos)
            stopped = std::stoul(err.substr(err.rfind(' ', at - 1) + 1));
        EXPECT_EQ(written + stopped + notStarted, size_t(count)) << err;
        // The closing line must end stderr exactly, with the stopped part only when it is above
        // zero.
        const std::string closing =
            std::to_string(written) + " written" +
            (stopped > 0 ? ", " + std::to_string(stopped) + " stopped" : std::string()) + ", " +
            std::to_string(notStarted) + " not started, interrupted.\n";
        EXPECT_TRUE(err.size() >= closing.size() &&
                    err.compare(err.size() - closing.size(), closing.size(), closing) == 0)
            << err;
    }
}

TEST(PixmoraResize, RealFilesFromOtherProjects)
{
    PIXMORA_REQUIRE_SHARED_IMAGES();
    TempDir out;
    const wxString report = out.File("report.json");
    const ProgramRun run = RunResize({"--longer", "200", "-j", "2", Narrow(SharedImagesDir()), "-o",
                                      Narrow(out.File("o")), "--report", Narrow(report)});
    EXPECT_EQ(run.status, 1) << "some of these files are broken";
    wxArrayString inputs;
    // The report must have one entry for each top-level file these patterns match.
    for (const char* pattern : {"*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.JPG", "*.TIF"})
        wxDir::GetAllFiles(SharedImagesDir(), &inputs, pattern, wxDIR_FILES);
    const nlohmann::json results = ReadReport(report).at("results");
    EXPECT_EQ(results.size(), inputs.size());
    size_t failed = 0;
    for (const auto& entry : results)
    {
        const std::string status = entry.at("status");
        SCOPED_TRACE(entry.at("source").get<std::string>());
        if (status == "failed")
        {
            ++failed;
            // Every failed file is one that the job itself cannot decode.
            qlImage image;
            // A failed file must also fail to load here, so the command fails no file this loader
            // reads.
            EXPECT_FALSE(
                LoadImage(wxString::FromUTF8(entry.at("source").get<std::string>()), image));
            EXPECT_FALSE(entry.at("message").get<std::string>().empty());
            continue;
        }
        // Any written status, a damaged source included, must give an output of the reported
        // target size.
        ASSERT_TRUE(status == "written" || status == "written-without-exif" ||
                    status == "written-without-metadata" || status == "written-from-damaged-source")
            << status;
        qlImage image;
        ASSERT_TRUE(LoadImage(wxString::FromUTF8(entry.at("output").get<std::string>()), image));
        EXPECT_EQ(image.GetWidth(), entry.at("targetSize").at("width").get<int>());
        EXPECT_EQ(image.GetHeight(), entry.at("targetSize").at("height").get<int>());
    }
    EXPECT_GT(failed, 0u);
}

TEST(PixmoraResize, NamesAreTakenAndReportedAsTheUserGaveThem)
{
    TempDir source, out;
    const std::string folder = std::string(source.Path().fn_str());
    // Bytes that are not UTF-8, as a name from another system's code page has.
    const std::string foreign = folder + "/bad\xFF.jpg";
    // The fixture is written under a plain name, then renamed to the raw bytes with rename, which
    // takes them as they are.
    ASSERT_TRUE(WriteFixture(source.File("ok.jpg"), 64, 48));
    ASSERT_EQ(::rename((folder + "/ok.jpg").c_str(), foreign.c_str()), 0);
    const std::string missing = folder + "/gone\xFE.jpg";
    // Folders of 200 'd' are added until the path exceeds PATH_MAX; the file never exists, so the
    // error is the length.
    std::string tooLong = folder;
    while (tooLong.size() <= PATH_MAX)
        tooLong += "/" + std::string(200, 'd');
    tooLong += "/p.jpg";

    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("-j ") + jobs);
        // The raw byte strings are passed unchanged, without Narrow.
        const ProgramRun run =
            RunResize({"--width", "32", "-j", jobs, "-o", std::string(out.Path().fn_str()), foreign,
                       missing, tooLong});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string written = std::string(out.Path().fn_str()) + "/bad\xFF.jpg";
        // The output keeps the source's raw name, and that name, which was resized without
        // trouble, is not echoed on stderr.
        EXPECT_EQ(::access(written.c_str(), F_OK), 0) << "no output under the source's own name";
        EXPECT_EQ(run.err.find("bad\xFF"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Can't resize '" + missing + "': no such file or folder."),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Can't resize '" + tooLong + "': file name too long."),
                  std::string::npos)
            << run.err;
        // One written and two failed; the output is removed afterwards, so the -j 2 pass writes it
        // instead of skipping it.
        EXPECT_NE(run.err.find("1 written, 0 skipped, 2 failed."), std::string::npos) << run.err;
        ::unlink(written.c_str());
    }
}

TEST(PixmoraResize, AProfileLeftOutIsSaidInTheReport)
{
    TempDir source, out;
    // A grey profile on an RGB picture: it cannot describe the output.
    std::string grey = FakeProfile(700);
    // Bytes 16 to 19 of an ICC header name its colour space; GRAY there makes the profile claim
    // greyscale.
    grey.replace(16, 4, "GRAY");
    FixtureOptions options;
    options.profile = grey;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 64, 48, options));
    ASSERT_TRUE(WriteFixture(source.File("b.jpg"), 64, 48));
    const wxString report = out.File("report.json");
    const ProgramRun run = RunResize({"--width", "32", Narrow(source.Path()), "-o",
                                      Narrow(out.Path()), "--report", Narrow(report)});
    // Leaving the profile out is no failure: exit 0 and status written, with a message; b.jpg,
    // without a profile, has no message.
    EXPECT_EQ(run.status, 0) << run.err;
    const nlohmann::json results = ReadReport(report).at("results");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at(0).at("status"), "written");
    EXPECT_NE(results.at(0).at("message").get<std::string>().find("colour profile not kept"),
              std::string::npos)
        << results.at(0);
    EXPECT_EQ(results.at(1).at("status"), "written");
    EXPECT_FALSE(results.at(1).contains("message")) << results.at(1);
}

TEST(PixmoraResize, FilesFromTakesAListAfterTheNamedInputs)
{
    TempDir source, lists;
    for (const char* name : {"a.jpg", "b c.jpg", "d.tif", "e.jpg"})
        ASSERT_TRUE(WriteFixture(source.File(name), 64, 48));
    const std::string folder = Narrow(source.Path()) + "/";
    const std::string gone = folder + "gone.jpg";
    struct Case
    {
        const char* what;
        std::string list;
        bool nul;
        bool standardInput;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    // e.jpg, named on the command line, comes first, then the listed files in list order, not name
    // order.
    const std::vector<std::pair<std::string, std::string>> all = {
        {"e.jpg", "written"}, {"b c.jpg", "written"}, {"a.jpg", "written"}, {"d.tif", "written"}};
    // Lines and NUL-separated names, from a file and from standard input ("-"), with empty entries
    // and with or without a final separator, all give the same result.
    const Case kCases[] = {
        {"lines, empty ones skipped",
         folder + "b c.jpg\n\n" + folder + "a.jpg\n" + folder + "d.tif", false, false, all},
        {"lines on standard input", folder + "b c.jpg\n" + folder + "a.jpg\n" + folder + "d.tif\n",
         false, true, all},
        {"NUL-separated",
         folder + "b c.jpg" + '\0' + '\0' + folder + "a.jpg" + '\0' + folder + "d.tif" + '\0', true,
         false, all},
        {"NUL-separated on standard input",
         folder + "b c.jpg" + '\0' + folder + "a.jpg" + '\0' + folder + "d.tif", true, true, all},
        {"a missing file",
         folder + "a.jpg\n" + gone + "\n",
         false,
         false,
         {{"e.jpg", "written"}, {"a.jpg", "written"}, {"gone.jpg", "failed"}}},
    };
    for (const char* jobs : {"1", "2"})
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(std::string(c.what) + ", -j " + jobs);
            TempDir out;
            const wxString listPath = lists.File("list");
            // The list file is rewritten for each case at the same path.
            ASSERT_TRUE(WriteFileBytes(listPath, c.list));
            const wxString report = out.File("report.json");
            std::vector<std::string> arguments = {"--width",
                                                  "32",
                                                  "-j",
                                                  jobs,
                                                  "-o",
                                                  Narrow(out.File("o")),
                                                  "--report",
                                                  Narrow(report),
                                                  folder + "e.jpg",
                                                  "--files-from",
                                                  c.standardInput ? "-" : Narrow(listPath)};
            if (c.nul)
                arguments.push_back("-0");
            ProgramSetup setup;
            // For "-", the list file becomes the child's standard input.
            if (c.standardInput)
                setup.inputPath = Narrow(listPath);
            const ProgramRun run = RunResize(arguments, setup);
            // Only the missing-file case has fewer entries than all, and it must exit 1.
            const bool failure = c.expected.size() < all.size();
            EXPECT_EQ(run.status, failure ? 1 : 0) << run.err;
            EXPECT_EQ(Statuses(ReadReport(report)), c.expected);
            if (failure)
            {
                EXPECT_NE(run.err.find("Can't resize '" + gone + "'"), std::string::npos)
                    << run.err;
                EXPECT_NE(run.err.find("2 written, 0 skipped, 1 failed."), std::string::npos)
                    << run.err;
            }
        }
}

TEST(PixmoraResize, FilesFromErrorsAreUsageErrors)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 64, 48));
    // An unreadable list is a usage error, exit 2.
    const ProgramRun unreadable = RunResize({"--width", "32", "-o", Narrow(out.File("o")),
                                             "--files-from", Narrow(source.File("no-list"))});
    EXPECT_EQ(unreadable.status, 2);
    EXPECT_NE(unreadable.err.find("can't read the list"), std::string::npos) << unreadable.err;
    // -0 without --files-from is refused and named in the message.
    const ProgramRun nulAlone = RunResize(
        {"--width", "32", "-o", Narrow(out.File("o")), "-0", Narrow(source.File("a.jpg"))});
    EXPECT_EQ(nulAlone.status, 2);
    EXPECT_NE(nulAlone.err.find("-0"), std::string::npos) << nulAlone.err;
    // Neither refused run created the output folder.
    EXPECT_FALSE(wxDirExists(out.File("o")));
}
