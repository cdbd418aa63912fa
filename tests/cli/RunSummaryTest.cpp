// What pixmora-resize says once for the whole run (notes shared by many
// files, the closing line of an interrupted run) and what it lists.

#include "cli/ResizeCommand.h"
#include "tests/cli/ResizeProgram.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/filefn.h>

#include <string>
#include <vector>

namespace
{

std::string Narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

std::size_t Count(const std::string& text, const std::string& word)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(RunSummary, ANoteSharedByManyFilesIsSaidOnceAndEachFileOnlyWithVerbose)
{
    TempDir source;
    // The name says HEIF, which is read and never written: the outputs are
    // JPEG files, whatever the bytes (here JPEG, which every build writes).
    for (const char* name : {"p1.heic", "p2.heic", "p3.heic"})
    {
        ASSERT_TRUE(WriteFixture(source.File("x.jpg"), 64, 48));
        ASSERT_TRUE(wxRenameFile(source.File("x.jpg"), source.File(name)));
    }
    ASSERT_TRUE(WriteFixture(source.File("own.jpg"), 64, 48));
    for (const char* jobs : {"1", "2"})
        for (bool verbose : {false, true})
        {
            SCOPED_TRACE(std::string(verbose ? "-v" : "default") + " -j " + jobs);
            TempDir out;
            std::vector<std::string> arguments = {
                "--width", "32", "-j", jobs, Narrow(source.Path()), "-o", Narrow(out.Path())};
            if (verbose)
                arguments.push_back("-v");
            const ProgramRun run = RunResize(arguments);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(Count(run.err, "3 HEIF files were saved as JPEG: HEIF is read, not written."),
                      1u)
                << run.err;
            EXPECT_EQ(Count(run.err, "saved as JPEG: HEIF files are read but not written"),
                      verbose ? 3u : 0u)
                << run.err;
            EXPECT_EQ(Count(run.err, "Warning"), 0u) << run.err;
        }
}

TEST(RunSummary, AnInterruptedRunCountsWhatWasNotStartedApart)
{
    struct Case
    {
        std::size_t written, skipped, failed, stopped, notStarted;
        const char* line;
    };
    const Case kCases[] = {
        {19, 0, 0, 0, 21, "19 written, 21 not started, interrupted"},
        {0, 0, 0, 1, 3, "0 written, 1 stopped, 3 not started, interrupted"},
        {5, 2, 1, 2, 0, "5 written, 2 skipped, 1 failed, 2 stopped, 0 not started, interrupted"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(
            Narrow(InterruptedSummary(c.written, c.skipped, c.failed, c.stopped, c.notStarted)),
            c.line);
}

TEST(RunSummary, AFolderIsResizedIntoItselfWithOverwriteAndNeverTakesItsNewOutputs)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> statuses;
        std::vector<std::string> folder;
        int width;
    };
    const Case kCases[] = {
        // Listed, but not replaced without --overwrite.
        {"no --overwrite", {}, 1, {"failed", "failed"}, {"a.jpg", "b.png"}, 80},
        {"--overwrite", {"--overwrite"}, 0, {"written", "written"}, {"a.jpg", "b.png"}, 40},
        // a.png is written beside a.jpg and is no input of this run.
        {"--overwrite --format png",
         {"--overwrite", "--format", "png"},
         0,
         {"written", "written"},
         {"a.jpg", "a.png", "b.png"},
         40},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        TempDir folder, out;
        ASSERT_TRUE(WriteFixture(folder.File("a.jpg"), 80, 60));
        ASSERT_TRUE(WriteFixture(folder.File("b.png"), 80, 60));
        std::vector<std::string> arguments = {"--width",
                                              "40",
                                              "-o",
                                              Narrow(folder.Path()),
                                              Narrow(folder.Path()),
                                              "--report",
                                              Narrow(out.File("r.json"))};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = RunResize(arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.find("No pictures"), std::string::npos) << run.err;
        const nlohmann::json report = nlohmann::json::parse(ReadFileBytes(out.File("r.json")));
        std::vector<std::string> statuses;
        for (const auto& entry : report.at("results"))
            statuses.push_back(entry.at("status").get<std::string>());
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(FolderEntries(folder.Path()), c.folder);
        qlImage image;
        ASSERT_TRUE(LoadImage(folder.File("b.png"), image));
        EXPECT_EQ(image.GetWidth(), c.width);
    }
}
