// The batch driver works on the next file beside the current one, each on a
// thread of its own. Against the plain sequence of ResizeFile calls it must
// write the same bytes, ask for the requests and report the same results and
// messages for the same files in the same order, and drop the next file when
// the user stops.

#include "batch/RunBatch.h"
#include "codecs/common/DecodeLimits.h"
#include "codecs/common/SharedDecodeBudget.h"
#include "codecs/jpeg/qlJPEGHandler.h"
#include "job/ResizeFile.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/mstream.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

/// The lines a user is shown of a file: its errors and warnings.
std::vector<wxString> Said(const RecordingLog& log)
{
    std::vector<wxString> lines;
    for (const RecordingLog::Record& record : log.Records())
        if (record.level <= wxLOG_Warning)
            lines.push_back(record.text);
    return lines;
}

/// What a run showed: each file's status in report order, and the log's
/// errors and warnings with a mark where each file was reported.
struct BatchRecord
{
    std::vector<ResizeResult::Status> statuses;
    std::vector<wxString> events;
    /// The source sizes the requests were asked with.
    std::vector<std::pair<int, int>> sizes;
};

class RunBatchTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const Exiv2::ExifData camera = CameraExif(300, 200);
        FixtureOptions options;
        options.exif = &camera;
        options.profile = FakeProfile(600);
        ASSERT_TRUE(WriteFixture(In("a.jpg"), 300, 200, options));
        ASSERT_TRUE(WriteFixture(In("b.tif"), 180, 240, options));
        ASSERT_TRUE(WriteFileBytes(In("c.jpg"), std::string("\xff\xd8\xff\xe0 not a JPEG", 16)));
        ASSERT_TRUE(WriteBigTiffFixture(In("d.tif"), 120, 90));
        ASSERT_TRUE(WriteFixture(In("e.jpg"), 500, 20, options));
    }

    wxString In(const char* name) const { return m_in.File(wxString::FromUTF8(name)); }

    static std::vector<BatchFile> Files(const TempDir& from, const TempDir& to,
                                        const std::vector<const char*>& names,
                                        const char* outputExtension = nullptr)
    {
        std::vector<BatchFile> files;
        for (const char* name : names)
        {
            wxFileName output(to.Path(), wxString::FromUTF8(name));
            if (outputExtension)
                output.SetExt(wxString::FromUTF8(outputExtension));
            files.push_back({wxFileName(from.Path(), wxString::FromUTF8(name)).GetFullPath(),
                             output.GetFullPath()});
        }
        return files;
    }

    static ResizeRequest Request()
    {
        ResizeRequest request;
        request.value = 64;
        request.dimension = ResizeDimension::LongerSide;
        request.quality = 80;
        return request;
    }

    /// The driver with its own job, reading ahead; the user stops at the
    /// first block of the file at stopAt.
    static BatchRecord Batch(const std::vector<BatchFile>& files,
                             std::size_t stopAt = std::size_t(-1),
                             const ResizeRequest& request = Request())
    {
        BatchRecord run;
        RecordingLog log;
        BatchCallbacks callbacks;
        callbacks.requestFor = [&](std::size_t, int width, int height)
        {
            run.sizes.emplace_back(width, height);
            return request;
        };
        // Asked for the current file only: the first one not yet reported.
        callbacks.shouldStop = [&] { return run.statuses.size() == stopAt; };
        callbacks.fileDone = [&](std::size_t index, const ResizeResult& result)
        {
            // Every message logged so far belongs to this file or earlier.
            for (const wxString& line : Said(log))
            {
                if (std::find(run.events.begin(), run.events.end(), line) == run.events.end())
                    run.events.push_back(line);
            }
            run.events.push_back(wxString::Format(wxT("done %zu"), index));
            run.statuses.push_back(result.status);
            return true;
        };
        RunBatch(files, callbacks);
        for (const wxString& line : Said(log))
        {
            if (std::find(run.events.begin(), run.events.end(), line) == run.events.end())
                run.events.push_back(line);
        }
        return run;
    }

    /// The same files one ResizeFile call after another.
    static BatchRecord OneByOne(const std::vector<BatchFile>& files,
                                const ResizeRequest& request = Request())
    {
        BatchRecord run;
        RecordingLog log;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            const ResizeResult result = ResizeFile(files[i].source, files[i].output, request);
            const std::vector<wxString> said = Said(log);
            for (; seen < said.size(); ++seen)
                run.events.push_back(said[seen]);
            run.events.push_back(wxString::Format(wxT("done %zu"), i));
            run.statuses.push_back(result.status);
        }
        return run;
    }

    TempDir m_in;
};

TEST_F(RunBatchTest, TwoFilesAtOnceChangeNoByteNoResultAndNoMessageOrder)
{
    // A reduction by 5, and a thumbnail of a photo, 60 times smaller, whose
    // blocks read the source in steps, exactly and from a draft decode.
    struct Case
    {
        int longerSide;
        bool draftDecode;
    };
    const Case kCases[] = {{64, false}, {40, false}, {40, true}};
    // Photos whose reduction reads dozens of rows for each target row.
    const Exiv2::ExifData landscape = CameraExif(2400, 1600), portrait = CameraExif(1200, 2000);
    FixtureOptions options;
    options.exif = &landscape;
    ASSERT_TRUE(WriteFixture(In("f.jpg"), 2400, 1600, options));
    options.exif = &portrait;
    ASSERT_TRUE(WriteFixture(In("g.jpg"), 1200, 2000, options));
    const std::vector<const char*> withPhotos = {"a.jpg", "f.jpg", "b.tif", "c.jpg",
                                                 "d.tif", "e.jpg", "g.jpg"};
    for (const Case& c : kCases)
        for (const char* extension : {static_cast<const char*>(nullptr), "jpg"})
        {
            SCOPED_TRACE(std::string(extension ? "saved as JPEG" : "in their own formats") +
                         ", longer side " + std::to_string(c.longerSide) +
                         (c.draftDecode ? ", draft decode" : ""));
            ResizeRequest request = Request();
            request.value = c.longerSide;
            request.draftDecode = c.draftDecode;
            TempDir ahead, plain;
            const BatchRecord batch =
                Batch(Files(m_in, ahead, withPhotos, extension), std::size_t(-1), request);
            const BatchRecord reference =
                OneByOne(Files(m_in, plain, withPhotos, extension), request);
            EXPECT_EQ(batch.statuses, reference.statuses);
            // The messages name folders; compare them with the folder taken out.
            ASSERT_EQ(batch.events.size(), reference.events.size());
            for (std::size_t i = 0; i < batch.events.size(); ++i)
            {
                wxString a = batch.events[i], b = reference.events[i];
                a.Replace(ahead.Path(), wxT("OUT"));
                b.Replace(plain.Path(), wxT("OUT"));
                EXPECT_EQ(a, b) << "event " << i;
            }
            const std::vector<std::string> aheadFiles = FolderEntries(ahead.Path());
            EXPECT_EQ(aheadFiles, FolderEntries(plain.Path()));
            for (const std::string& name : aheadFiles)
            {
                EXPECT_TRUE(ReadFileBytes(ahead.File(wxString::FromUTF8(name))) ==
                            ReadFileBytes(plain.File(wxString::FromUTF8(name))))
                    << name;
            }
        }
    // The broken file costs one error, the unreadable metadata one warning,
    // the rest nothing; both lines come before their own file is reported, after the
    // file before it.
    const std::vector<const char*> names = {"a.jpg", "b.tif", "c.jpg", "d.tif", "e.jpg"};
    TempDir out;
    const BatchRecord run = Batch(Files(m_in, out, names));
    const std::vector<ResizeResult::Status> expected = {
        ResizeResult::Status::Written, ResizeResult::Status::Written,
        ResizeResult::Status::NotWritten, ResizeResult::Status::WrittenWithoutExif,
        ResizeResult::Status::Written};
    EXPECT_EQ(run.statuses, expected);
    // Each request is asked with its decoded source's size, 0 x 0 for none.
    const std::vector<std::pair<int, int>> sizes = {
        {300, 200}, {180, 240}, {0, 0}, {120, 90}, {500, 20}};
    EXPECT_EQ(run.sizes, sizes);
    ASSERT_EQ(run.events.size(), 7u);
    EXPECT_EQ(run.events[1], wxT("done 1"));
    EXPECT_TRUE(run.events[2].Contains(In("c.jpg"))) << run.events[2];
    EXPECT_EQ(run.events[3], wxT("done 2"));
    EXPECT_TRUE(run.events[4].Contains(In("d.tif"))) << run.events[4];
    EXPECT_EQ(run.events[5], wxT("done 3"));
}

TEST_F(RunBatchTest, AStopDropsTheNextFileAndItsMessages)
{
    // The file after the stopped one is broken: it was worked on beside the
    // stopped one, and its error must not be reported, nor anything written.
    TempDir out;
    const std::vector<BatchFile> files = Files(m_in, out, {"a.jpg", "b.tif", "c.jpg", "e.jpg"});
    const BatchRecord run = Batch(files, 1);
    const std::vector<ResizeResult::Status> expected = {ResizeResult::Status::Written,
                                                        ResizeResult::Status::Stopped};
    EXPECT_EQ(run.statuses, expected);
    const std::vector<wxString> events = {wxT("done 0"), wxT("done 1")};
    EXPECT_EQ(run.events, events);
    EXPECT_EQ(FolderEntries(out.Path()), std::vector<std::string>{"a.jpg"});
}

TEST_F(RunBatchTest, AnOutputThatIsALaterSourceIsWrittenBeforeItIsRead)
{
    // Saved to JPEG in the source folder: b.tif becomes b.jpg, which the
    // next file reads, or the file after it, which starts while the first
    // one is written.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> sourcesAndOutputs;
        const char* last;
    };
    const Case kCases[] = {
        {"the next file", {{"b.tif", "b.jpg"}, {"b.jpg", "b.jpg"}}, "b.jpg"},
        {"the file after the next",
         {{"b.tif", "b.jpg"}, {"e.tif", "e.jpg"}, {"b.jpg", "c.jpg"}},
         "c.jpg"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TempDir ahead, plain;
        for (const TempDir* folder : {&ahead, &plain})
        {
            ASSERT_TRUE(WriteFixture(folder->File(wxT("b.tif")), 180, 240));
            ASSERT_TRUE(WriteFixture(folder->File(wxT("b.jpg")), 400, 100));
            ASSERT_TRUE(WriteFixture(folder->File(wxT("e.tif")), 300, 200));
        }
        auto files = [&c](const TempDir& folder)
        {
            std::vector<BatchFile> list;
            for (const auto& file : c.sourcesAndOutputs)
                list.push_back({folder.File(wxString::FromUTF8(file.first)),
                                folder.File(wxString::FromUTF8(file.second))});
            return list;
        };
        const BatchRecord batch = Batch(files(ahead));
        const BatchRecord reference = OneByOne(files(plain));
        EXPECT_EQ(batch.statuses, reference.statuses);
        const wxString last = wxString::FromUTF8(c.last);
        EXPECT_TRUE(ReadFileBytes(ahead.File(last)) == ReadFileBytes(plain.File(last)));
        // The last file read the first one's output: 48 x 64 resized again.
        qlImage result;
        ASSERT_TRUE(LoadImage(ahead.File(last), result));
        EXPECT_EQ(result.GetHeight(), 64);
        EXPECT_EQ(result.GetWidth(), 48);
    }
}

TEST_F(RunBatchTest, TheCurrentFileIsAskedBeforeEachBlockAndAYesEndsItThere)
{
    // a.jpg to 1000 rows high: 25 blocks of 40 rows. e.jpg, to 10 rows, is
    // one block, asked before it or, when it was resized before its turn,
    // when its turn comes.
    struct Case
    {
        int stopAtCheck; // 0: never
        std::size_t checks;
        std::vector<ResizeResult::Status> statuses;
    };
    const Case kCases[] = {
        {0, 25 + 1, {ResizeResult::Status::Written, ResizeResult::Status::Written}},
        {7, 7, {ResizeResult::Status::Stopped}},
        {26, 26, {ResizeResult::Status::Written, ResizeResult::Status::Stopped}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.stopAtCheck);
        TempDir folder;
        std::vector<ResizeResult::Status> statuses;
        std::size_t checks = 0;
        BatchCallbacks callbacks;
        callbacks.requestFor = [](std::size_t index, int, int)
        {
            ResizeRequest request;
            request.value = index == 0 ? 1000 : 10;
            request.dimension = ResizeDimension::Height;
            return request;
        };
        callbacks.shouldStop = [&] { return ++checks == std::size_t(c.stopAtCheck); };
        callbacks.fileDone = [&](std::size_t, const ResizeResult& result)
        {
            statuses.push_back(result.status);
            return true;
        };
        RunBatch(Files(m_in, folder, {"a.jpg", "e.jpg"}), callbacks);
        EXPECT_EQ(checks, c.checks) << "a yes is the last question";
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(FolderEntries(folder.Path()).size(),
                  std::size_t(
                      std::count(statuses.begin(), statuses.end(), ResizeResult::Status::Written)));
    }
}

/// The batch with a picture whose whole decode takes seconds here: a stop
/// must not wait for it, whether it is read ahead or the current file.
class RunBatchStopTest : public testing::Test
{
protected:
    // 14000 x 14000: about 590 MB of pixels, decoded in some two seconds
    // or more; the file itself is small.
    static constexpr int kLargeSide = 14000;

    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<TempDir>();
        s_ready = WriteLargeLzwTiffFixture(s_folder->File(wxT("large.tif")), kLargeSide) &&
                  WriteFixture(s_folder->File(wxT("small.jpg")), 300, 200);
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override { ASSERT_TRUE(s_ready); }

    static std::vector<BatchFile> Files(const TempDir& out,
                                        std::initializer_list<const char*> names)
    {
        std::vector<BatchFile> files;
        for (const char* name : names)
            files.push_back(
                {s_folder->File(wxString::FromUTF8(name)), out.File(wxString::FromUTF8(name))});
        return files;
    }

    /// Runs the batch, the stop answered yes at check stopAt, once
    /// beforeYes returned; returns the seconds RunBatch took.
    static double TimedRun(const std::vector<BatchFile>& files, std::size_t stopAt,
                           bool asksWhileLoading, std::size_t& checks,
                           std::vector<ResizeResult::Status>& statuses,
                           const std::function<void()>& beforeYes = {})
    {
        BatchCallbacks callbacks;
        callbacks.requestFor = [](std::size_t, int, int)
        {
            ResizeRequest request;
            request.value = 64;
            request.dimension = ResizeDimension::Width;
            return request;
        };
        callbacks.shouldStop = [&]
        {
            if (++checks != stopAt)
                return false;
            if (beforeYes)
                beforeYes();
            return true;
        };
        callbacks.asksStopWhileLoading = asksWhileLoading;
        callbacks.fileDone = [&](std::size_t, const ResizeResult& result)
        {
            statuses.push_back(result.status);
            return true;
        };
        RecordingLog log;
        const auto start = std::chrono::steady_clock::now();
        RunBatch(files, callbacks);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        return took.count();
    }

    static std::unique_ptr<TempDir> s_folder;
    static bool s_ready;
};

std::unique_ptr<TempDir> RunBatchStopTest::s_folder;
bool RunBatchStopTest::s_ready = false;

TEST_F(RunBatchStopTest, AStopDoesNotWaitForTheLargeFileReadAhead)
{
    // The small file's first block is asked while the large one is read
    // beside it, or once that one took its share of the budget and is
    // being decoded.
    const auto decoding = []
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (SharedDecodeBudget::TakenBytes() < std::uint64_t(kLargeSide) * kLargeSide * 7 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    for (bool whileDecoding : {false, true})
    {
        SCOPED_TRACE(whileDecoding ? "while decoding" : "while reading");
        TempDir out;
        std::size_t checks = 0;
        std::vector<ResizeResult::Status> statuses;
        const auto start = std::chrono::steady_clock::now();
        double waited = 0;
        const double seconds =
            TimedRun(Files(out, {"small.jpg", "large.tif"}), 1, false, checks, statuses,
                     [&]
                     {
                         if (whileDecoding)
                             decoding();
                         const std::chrono::duration<double> took =
                             std::chrono::steady_clock::now() - start;
                         waited = took.count();
                     });
        EXPECT_LT(seconds - waited, 1.0) << "the stop waited for the file read ahead";
        EXPECT_EQ(checks, 1u);
        EXPECT_EQ(statuses, std::vector<ResizeResult::Status>{ResizeResult::Status::Stopped});
        EXPECT_TRUE(FolderEntries(out.Path()).empty());
    }
}

TEST_F(RunBatchStopTest, AStopWhileTheCurrentFileLoadsCutsItShort)
{
    // Asked every few hundredths of a second while the large file loads:
    // a no lets it go on, the yes ends it and drops the file after it.
    for (std::size_t stopAt : {1u, 4u})
    {
        SCOPED_TRACE(stopAt);
        TempDir out;
        std::size_t checks = 0;
        std::vector<ResizeResult::Status> statuses;
        const double seconds =
            TimedRun(Files(out, {"large.tif", "small.jpg"}), stopAt, true, checks, statuses);
        EXPECT_LT(seconds, 1.0) << "the stop waited for the whole decode";
        EXPECT_EQ(checks, stopAt);
        EXPECT_EQ(statuses, std::vector<ResizeResult::Status>{ResizeResult::Status::Stopped});
        EXPECT_TRUE(FolderEntries(out.Path()).empty());
    }
}

// The caller hears of a stop while the file is still in hand, its share of
// the budget still taken: pixmora-resize ends the process there, without
// waiting for the threads to let go of hundreds of megabytes.
TEST_F(RunBatchStopTest, FileDoneHearsOfAStopBeforeTheLanesAreJoined)
{
    struct Case
    {
        const char* name;
        bool whileLoading, whileWorking;
    };
    const Case cases[] = {{"asked while loading", true, false},
                          {"asked while working", false, true}};
    const std::uint64_t share = std::uint64_t(kLargeSide) * kLargeSide * 3;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir out;
        const std::vector<BatchFile> files = Files(out, {"large.tif", "small.jpg"});
        BatchCallbacks callbacks;
        callbacks.requestFor = [](std::size_t, int, int)
        {
            ResizeRequest request;
            request.value = 64;
            return request;
        };
        callbacks.shouldStop = [&]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (SharedDecodeBudget::TakenBytes() < share &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        };
        callbacks.asksStopWhileLoading = c.whileLoading;
        callbacks.asksStopWhileWorking = c.whileWorking;
        std::vector<std::uint64_t> takenWhenTold;
        callbacks.fileDone = [&](std::size_t, const ResizeResult& result)
        {
            EXPECT_EQ(result.status, ResizeResult::Status::Stopped);
            takenWhenTold.push_back(SharedDecodeBudget::TakenBytes());
            return false;
        };
        RunBatch(files, callbacks);
        ASSERT_EQ(takenWhenTold.size(), 1u);
        EXPECT_GE(takenWhenTold[0], share) << "the lane was let go before the caller was told";
        EXPECT_EQ(SharedDecodeBudget::TakenBytes(), 0u);
        EXPECT_TRUE(FolderEntries(out.Path()).empty());
    }
}

/// Sets the decode budget for its lifetime.
class BudgetOverride
{
public:
    explicit BudgetOverride(std::uint64_t bytes) { DecodeLimits::OverrideMemoryBudget(bytes); }
    ~BudgetOverride() { DecodeLimits::OverrideMemoryBudget(0); }
    BudgetOverride(const BudgetOverride&) = delete;
    BudgetOverride& operator=(const BudgetOverride&) = delete;
};

TEST(RunBatchBudget, TwoLanesTakeNoMoreThanTheBudgetTogether)
{
    TempDir in;
    const std::vector<const char*> names = {"a.tif", "b.tif", "c.tif"};
    for (const char* name : names)
        ASSERT_TRUE(WriteFixture(in.File(wxString::FromUTF8(name)), 400, 400));
    // What one decode declares: the picture, the library's raster and its
    // largest strip (the handler's own strips are small).
    const std::uint64_t picture = 400 * 400 * 3 + 400 * 400 * 4;
    const std::uint64_t strip = 8192;
    struct Case
    {
        std::uint64_t budget;
        ResizeResult::Status status;
    };
    const Case kCases[] = {
        // One file fits, two do not: the one read ahead waits its turn.
        {picture + picture / 2, ResizeResult::Status::Written},
        // Not even one fits: each is refused as before, whatever the other.
        {picture - strip, ResizeResult::Status::NotWritten},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.budget);
        BudgetOverride budget(c.budget);
        SharedDecodeBudget::ResetPeak();
        TempDir out;
        std::vector<BatchFile> files;
        for (const char* name : names)
            files.push_back(
                {in.File(wxString::FromUTF8(name)), out.File(wxString::FromUTF8(name))});
        std::vector<ResizeResult> results;
        BatchCallbacks callbacks;
        callbacks.requestFor = [](std::size_t, int, int)
        {
            // The current file holds its share meanwhile: time enough for
            // the next one to reach its header and ask for its own.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ResizeRequest request;
            request.value = 50;
            request.dimension = ResizeDimension::Percent;
            return request;
        };
        callbacks.fileDone = [&](std::size_t, const ResizeResult& result)
        {
            results.push_back(result);
            return true;
        };
        RecordingLog log;
        RunBatch(files, callbacks);
        ASSERT_EQ(results.size(), names.size());
        for (const ResizeResult& result : results)
        {
            EXPECT_EQ(result.status, c.status) << result.reason;
            if (c.status == ResizeResult::Status::NotWritten)
            {
                EXPECT_TRUE(result.reason.Contains(
                    wxT("TIFF: image of 400 x 400 pixels is too large for this computer's memory")))
                    << result.reason;
            }
        }
        EXPECT_LE(SharedDecodeBudget::PeakBytes(), c.budget);
        if (c.status == ResizeResult::Status::Written)
        {
            EXPECT_GE(SharedDecodeBudget::PeakBytes(), picture) << "no decode took its share";
        }
    }
    EXPECT_EQ(SharedDecodeBudget::TakenBytes(), 0u) << "a share was not given back";
}

TEST(RunBatchJpegLimit, AnOutputOverTheJpegLimitIsRefusedBeforeResampling)
{
    // The encoder's own words for a side over its limit.
    wxString encoderSays;
    {
        RecordingLog log;
        wxImage wide(65501, 1);
        wxMemoryOutputStream stream;
        ASSERT_FALSE(wide.SaveFile(stream, wxBITMAP_TYPE_JPEG));
        ASSERT_EQ(log.Errors().size(), 1u);
        encoderSays = log.Errors().front();
    }
    ASSERT_TRUE(encoderSays.EndsWith(wxT(".")));
    encoderSays.RemoveLast();

    TempDir in, out;
    ASSERT_TRUE(WriteFixture(in.File(wxT("strip.jpg")), 7000, 1));
    std::size_t checks = 0;
    std::vector<ResizeResult> results;
    BatchCallbacks callbacks;
    callbacks.requestFor = [](std::size_t, int, int)
    {
        ResizeRequest request;
        request.value = 70000; // 70000 x 10
        request.dimension = ResizeDimension::Width;
        return request;
    };
    callbacks.shouldStop = [&] { return ++checks, false; };
    callbacks.fileDone = [&](std::size_t, const ResizeResult& result)
    {
        results.push_back(result);
        return true;
    };
    RecordingLog log;
    RunBatch({{in.File(wxT("strip.jpg")), out.File(wxT("strip.jpg"))}}, callbacks);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, ResizeResult::Status::NotWritten);
    EXPECT_EQ(results[0].targetWidth, 70000);
    EXPECT_EQ(results[0].targetHeight, 10);
    const wxString expected = wxString::Format(wxT("Can't save image to file '%s': %s."),
                                               out.File(wxT("strip.jpg")), encoderSays);
    EXPECT_EQ(results[0].reason, expected);
    EXPECT_EQ(log.Errors(), std::vector<wxString>{expected});
    EXPECT_EQ(checks, 0u) << "rows were resampled before the refusal";
    EXPECT_TRUE(FolderEntries(out.Path()).empty());
}

} // namespace
