// pixmora-resize -j N: its worker processes, as the built program starts
// them, under hostile arguments, closed standard streams and workers that
// end before their files are done.

#include "cli/WorkerPool.h"
#include "tests/cli/ProcessTable.h"
#include "tests/cli/ResizeProgram.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/filefn.h>
#include <wx/filename.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// What the program and two workers need at most, with room to spare; a
// program that starts workers without bound meets the limit soon after.
const int kThreadsForTwoWorkers = 40;

std::string Narrow(const wxString& text)
{
    return std::string(text.utf8_str());
}

std::string Summary(int written, int failed)
{
    return "pixmora-resize: " + std::to_string(written) + " written, 0 skipped, " +
           std::to_string(failed) + " failed.\n";
}

std::string FailureLine(const wxString& source, const std::string& reason)
{
    return "pixmora-resize: Error: Can't resize '" + Narrow(source) + "': " + reason + ".\n";
}

/// The report's status of every input, in input order.
std::vector<std::string> ReportStatuses(const wxString& report)
{
    std::vector<std::string> statuses;
    const nlohmann::json json = nlohmann::json::parse(ReadFileBytes(report));
    for (const auto& entry : json.at("results"))
        statuses.push_back(entry.at("status").get<std::string>());
    return statuses;
}

/// True once pid runs this program's worker mode and has its stop handler.
bool IsWorkerAtWork(pid_t pid)
{
    const std::vector<std::string> words = CommandLineOf(pid);
    return std::find(words.begin(), words.end(), "--worker") != words.end() &&
           CatchesSignal(pid, SIGTERM);
}

int WidthOf(const wxString& path)
{
    qlImage image;
    return LoadImage(path, image) ? image.GetWidth() : -1;
}

} // namespace

TEST(PixmoraResizeWorkers, NamesAfterADoubleDashStartOnlyTheWorkersAsked)
{
    // Run where a process limit binds: a program that started workers
    // without bound would meet it instead of taking the machine down.
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 120, 80));
    ASSERT_TRUE(WriteFixture(source.File("-x.jpg"), 120, 80));
    ASSERT_TRUE(wxMkdir(source.File("--worker")));
    ASSERT_TRUE(WriteFixture(source.File("--worker") + "/w.jpg", 120, 80));
    ASSERT_TRUE(HandOverToLimitedUser(Narrow(source.Path())));
    ASSERT_TRUE(HandOverToLimitedUser(Narrow(out.Path())));

    struct Case
    {
        std::vector<std::string> names;
        std::vector<std::string> outputs;
    };
    const Case kCases[] = {
        {{"a.jpg", "-x.jpg"}, {"-x.jpg", "a.jpg"}},
        // The worker argument's own spelling, as a folder's name.
        {{"--worker", "-x.jpg"}, {"-x.jpg", "w.jpg"}},
        {{"-x.jpg", "--worker", "a.jpg"}, {"-x.jpg", "a.jpg", "w.jpg"}},
    };
    int number = 0;
    for (const Case& c : kCases)
    {
        const wxString outputs = out.File(wxString::Format("o%d", number++));
        std::vector<std::string> arguments = {"--width",       "60", "-j", "2", "-o",
                                              Narrow(outputs), "--"};
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        SCOPED_TRACE(arguments.back());
        ProgramSetup setup;
        setup.workingFolder = Narrow(source.Path());
        setup.moreThreads = kThreadsForTwoWorkers;
        const ProgramRun run = RunResize(arguments, setup);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, Summary(static_cast<int>(c.outputs.size()), 0));
        EXPECT_EQ(FolderEntries(outputs), c.outputs);
        for (const std::string& name : c.outputs)
            EXPECT_EQ(WidthOf(wxFileName(outputs, wxString::FromUTF8(name)).GetFullPath()), 60)
                << name;
    }
}

TEST(PixmoraResizeWorkers, TheWorkerArgumentAnywhereButFirstIsAnUnknownOption)
{
    TempDir source;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 120, 80));
    const std::string outputs = Narrow(source.File("out"));
    const ProgramRun run =
        RunResize({"--width", "60", "--worker", Narrow(source.File("a.jpg")), "-o", outputs});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("Unknown long option 'worker'"), std::string::npos) << run.err;
    EXPECT_FALSE(wxDirExists(source.File("out")));
}

TEST(PixmoraResizeWorkers, ClosedStandardStreamsFailNoFile)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 120, 80));
    ASSERT_TRUE(WriteFixture(source.File("b.tif"), 80, 120));
    struct Case
    {
        const char* closed;
        bool input, output, error;
    };
    const Case kCases[] = {
        {"stdin", true, false, false},
        {"stdout", false, true, false},
        {"stdin and stdout", true, true, false},
        {"stdin, stdout and stderr", true, true, true},
    };
    int number = 0;
    for (const Case& c : kCases)
        for (const char* jobs : {"1", "2"})
        {
            SCOPED_TRACE(std::string(c.closed) + " closed, -j " + jobs);
            const wxString outputs = out.File(wxString::Format("o%d", number));
            const wxString report = out.File(wxString::Format("r%d.json", number++));
            ProgramSetup setup;
            setup.closeInput = c.input;
            setup.closeOutput = c.output;
            setup.closeError = c.error;
            const ProgramRun run = RunResize({"--width", "60", "-j", jobs, Narrow(source.Path()),
                                              "-o", Narrow(outputs), "--report", Narrow(report)},
                                             setup);
            EXPECT_EQ(run.status, 0) << run.err;
            if (!c.error)
            {
                EXPECT_EQ(run.err, Summary(2, 0));
            }
            EXPECT_EQ(ReportStatuses(report), (std::vector<std::string>{"written", "written"}));
            EXPECT_EQ(WidthOf(wxFileName(outputs, "a.jpg").GetFullPath()), 60);
            EXPECT_EQ(WidthOf(wxFileName(outputs, "b.tif").GetFullPath()), 60);
        }
}

TEST(PixmoraResizeWorkers, OnlyTheFileInHandOfAWorkerThatEndedEarlyFails)
{
    TempDir source;
    // Noise compresses badly: a large file, slow to decode.
    qlImage noise;
    noise.Create(4000, 3000, false);
    std::uint32_t state = 1;
    for (unsigned char *pixel = noise.GetData(), *end = pixel + 4000 * 3000 * 3; pixel != end;
         ++pixel)
    {
        state = state * 1664525u + 1013904223u;
        *pixel = static_cast<unsigned char>(state >> 24);
    }
    ASSERT_TRUE(noise.SaveFile(source.File("p0.jpg")));
    const std::string bytes = ReadFileBytes(source.File("p0.jpg"));
    std::vector<wxString> sources = {source.File("p0.jpg")};
    for (int i = 1; i < 4; ++i)
    {
        sources.push_back(source.File(wxString::Format("p%d.jpg", i)));
        ASSERT_TRUE(WriteFileBytes(sources.back(), bytes));
    }
    struct Case
    {
        int signal;
        /// Of the file the worker was given first: one of these.
        std::vector<std::string> firstReasons;
    };
    const std::string killed = "the worker process ended by signal 9 before this file was done";
    const std::string ended = "the worker process ended with status 130 before this file was done";
    const Case kCases[] = {
        {SIGKILL, {killed}},
        // A stop that is not the user's: the worker ends after the file in
        // hand or before it has begun one.
        {SIGTERM, {"the worker process was told to stop before this file was done", ended}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.signal);
        TempDir out;
        const wxString report = out.File("r.json");
        const std::string errPath = Narrow(out.File("stderr.txt"));
        const pid_t pid = StartResize({"--width", "3900", "-j", "2", Narrow(source.Path()), "-o",
                                       Narrow(out.File("o")), "--report", Narrow(report)},
                                      errPath);
        ASSERT_GT(pid, 0);
        // p0 goes to the worker started first, p1 to the other, and the
        // rest to whichever is free. The first is ended once it runs the
        // worker mode with its stop handler, long before p0 is done: only
        // p0 fails, the other worker takes the rest.
        pid_t first = 0;
        bool signalled = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!signalled && std::chrono::steady_clock::now() < deadline)
        {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == pid)
                break;
            const std::vector<pid_t> workers = first ? std::vector<pid_t>() : ChildrenOf(pid);
            if (!workers.empty())
                first = *std::min_element(workers.begin(), workers.end(),
                                          [](pid_t a, pid_t b) {
                                              return std::make_pair(StartTimeOf(a), a) <
                                                     std::make_pair(StartTimeOf(b), b);
                                          });
            if (first && IsWorkerAtWork(first))
                signalled = ::kill(first, c.signal) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(WaitForExit(pid), 1);
        const std::string err = ReadFileBytes(out.File("stderr.txt"));
        ASSERT_TRUE(signalled) << "no worker was seen at work\n" << err;

        EXPECT_EQ(ReportStatuses(report),
                  (std::vector<std::string>{"failed", "written", "written", "written"}));
        bool matched = false;
        for (const std::string& reason : c.firstReasons)
            matched |= err == FailureLine(sources[0], reason) + Summary(3, 1);
        EXPECT_TRUE(matched) << err;
        EXPECT_EQ(WidthOf(wxFileName(out.File("o"), "p1.jpg").GetFullPath()), 3900);
        EXPECT_EQ(WidthOf(wxFileName(out.File("o"), "p2.jpg").GetFullPath()), 3900);
        EXPECT_EQ(WidthOf(wxFileName(out.File("o"), "p3.jpg").GetFullPath()), 3900);
    }
}

TEST(PixmoraResizeWorkers, AWorkerStartsNoWorkersOfItsOwn)
{
    TempDir source, out;
    ASSERT_TRUE(WriteFixture(source.File("a.jpg"), 120, 80));
    ASSERT_TRUE(WriteFixture(source.File("b.jpg"), 120, 80));
    struct Case
    {
        /// The parent the environment names.
        pid_t parent;
        bool isWorker;
    };
    // The test is the program's parent.
    const Case kCases[] = {{::getpid(), true}, {1, false}};
    int number = 0;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.parent);
        const wxString outputs = out.File(wxString::Format("o%d", number++));
        ProgramSetup setup;
        setup.environment = {std::string(kWorkerParentVariable) + "=" + std::to_string(c.parent)};
        const ProgramRun run = RunResize(
            {"--width", "60", "-j", "2", Narrow(source.Path()), "-o", Narrow(outputs)}, setup);
        if (!c.isWorker)
        {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, Summary(2, 0));
            EXPECT_EQ(FolderEntries(outputs), (std::vector<std::string>{"a.jpg", "b.jpg"}));
            continue;
        }
        const std::string reason = "a worker process does not start workers of its own";
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, FailureLine(source.File("a.jpg"), reason) +
                               FailureLine(source.File("b.jpg"), reason) + Summary(0, 2));
        EXPECT_EQ(FolderEntries(outputs), std::vector<std::string>{});
    }
}

TEST(PixmoraResizeWorkers, AFreeWorkerTakesTheNextFileWhileAnotherIsBusy)
{
    TempDir source, out;
    // Noise compresses badly: a large file, slow to decode, first in order;
    // large enough that five small files, each written to disk, are done
    // before it on a busy machine too.
    qlImage noise;
    noise.Create(6000, 4000, false);
    std::uint32_t state = 7;
    for (unsigned char *pixel = noise.GetData(), *end = pixel + 6000 * 4000 * 3; pixel != end;
         ++pixel)
    {
        state = state * 1664525u + 1013904223u;
        *pixel = static_cast<unsigned char>(state >> 24);
    }
    ASSERT_TRUE(noise.SaveFile(source.File("a-large.jpg")));
    const std::vector<std::string> small = {"b.jpg", "c.tif", "d.jpg", "e.jpg", "f.jpg"};
    for (const std::string& name : small)
        ASSERT_TRUE(WriteFixture(source.File(name), 64, 48));

    struct Run
    {
        ProgramRun program;
        std::string report;
        std::vector<std::string> outputs;
    };
    auto run = [&](const char* jobs)
    {
        const wxString outputs = out.File("o");
        const wxString report = out.File("r.json");
        wxFileName::Rmdir(outputs, wxPATH_RMDIR_RECURSIVE);
        Run result;
        result.program = RunResize({"--width", "40", "-j", jobs, Narrow(source.Path()), "-o",
                                    Narrow(outputs), "--report", Narrow(report)});
        result.report = ReadFileBytes(report);
        for (const std::string& name : FolderEntries(outputs))
            result.outputs.push_back(
                ReadFileBytes(wxFileName(outputs, wxString::FromUTF8(name)).GetFullPath()));
        return result;
    };
    const Run one = run("1");
    const Run two = run("2");
    EXPECT_EQ(two.program.status, 0) << two.program.err;
    EXPECT_EQ(two.program.err, one.program.err);
    EXPECT_EQ(two.report, one.report);
    EXPECT_EQ(two.outputs, one.outputs);
    ASSERT_EQ(two.outputs.size(), small.size() + 1);

    // Each output is written once, when its file is done: the large one
    // last, since the other worker took every small file meanwhile.
    auto doneAt = [&](const std::string& name)
    {
        struct stat info
        {
        };
        const std::string path =
            Narrow(wxFileName(out.File("o"), wxString::FromUTF8(name)).GetFullPath());
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return std::make_pair(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    };
    const auto large = doneAt("a-large.jpg");
    for (const std::string& name : small)
        EXPECT_LT(doneAt(name), large) << name;
}
