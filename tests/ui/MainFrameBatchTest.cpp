// The window's batch run through the real batch driver and its lanes, over
// real files; the tests watch what the window passes to the driver and shows
// while it runs by wrapping the driver's callbacks.

#include "batch/RunBatch.h"
#include "codecs/common/DecodeLimits.h"
#include "tests/job/JobFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/WxTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/AppGlobals.h"
#include <wx/app.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/choice.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// Exact texts of the window's questions; ExpectMessage compares them whole, so a reworded question
// in the window must be copied here or every test that answers it fails.
const wxString kSameFolder =
    wxT("The source and destination folders are the same: the program will overwrite the original "
        "images. Are you sure that you want to overwrite them?");
const wxString kOutputsExist = wxT("One or more output files already exist and will be "
                                   "overwritten. Are you sure that you want to overwrite them?");
const wxString kStopQuestion = wxT("Do you want to stop resizing?");
// One text shared by every quality that is out of range or cannot be read, including a number too
// large for a 32-bit int.
const wxString kQualityMessage =
    wxT("The JPEG quality value is not correct. You must type a number between 0 and 100: a lower "
        "number means smaller file and lower image quality, a higher number means larger file "
        "and higher image quality.");

/// What the window passed for a file, and what it showed when the driver
/// reported the file (before the window took the report in).
struct JobCall
{
    // source and output come from the driver's file list; value, dimension, interpolator,
    // jpegQuality, outputFormat and maxPixels come from the request the window answered for the
    // same index.
    wxString source;
    wxString output;
    int value;
    ResizeDimension dimension;
    InterpolatorSetting interpolator;
    int jpegQuality;
    // counter, gauge, button and inputsDisabled are read from the window when the driver reports
    // the file, before window.fileDone runs, so they show the state while the file ran, for
    // example 0/2 and 0 for the first of two.
    wxString counter;
    int gauge;
    wxString button;
    bool inputsDisabled;
    ResizeResult::Status status;
    OutputFormat outputFormat;
    std::uint64_t maxPixels;
};

// The controls the window must disable during a run; AllInputsDisabled needs each disabled then,
// and ExpectIdle needs each enabled again afterwards.
const int kInputIds[] = {ID_NEW_SIZE,           ID_VALUE,          ID_INTERPOLATOR,
                         ID_JPEG_QUALITY,       wxID_HELP,         ID_CLEAR_ALL,
                         ID_SELECT_ALL,         ID_FILE_LIST,      ID_SOURCE_FOLDER,
                         ID_DESTINATION_FOLDER, ID_SAME_AS_SOURCE, ID_SOURCE_BROWSE,
                         ID_DESTINATION_BROWSE, ID_SAVE_TO_JPEG,   ID_COMPACT_JPEG};

// A frame over three fixture pictures in a source folder, with the batch runner replaced by
// WatchedRun so that every request and report is recorded in m_calls.
class MainFrameBatch : public testing::Test
{
public:
    // Case tables call SetUp again for each row, so it must work over the folders and files an
    // earlier row left behind.
    void SetUp() override
    {
        // Held in a weak reference, so a frame the test closes reads as null instead of dangling.
        m_frame = MakeFrame();
        m_source = m_dir.File(wxT("source"));
        m_destination = m_dir.File(wxT("destination"));
        // Case tables start afresh in the same folders.
        ASSERT_TRUE(wxDirExists(m_source) || wxMkdir(m_source));
        ASSERT_TRUE(wxDirExists(m_destination) || wxMkdir(m_destination));
        ClearDestination();
        // Three shapes: a.jpg is landscape at 60 by 40, b.tif portrait at 40 by 60 and c.JPG
        // square at 50; c.JPG also has an upper-case extension.
        ASSERT_TRUE(WriteFixture(In(m_source, "a.jpg"), 60, 40));
        ASSERT_TRUE(WriteFixture(In(m_source, "b.tif"), 40, 60));
        ASSERT_TRUE(WriteFixture(In(m_source, "c.JPG"), 50, 50));
        // The window still hands over its own callbacks; WatchedRun wraps them and then calls the
        // real RunBatch.
        m_frame->SetBatchRunner(
            [this](const std::vector<BatchFile>& files, const BatchCallbacks& window)
            { return WatchedRun(files, window); });
        // Valid folders, a value of 100 and every file ticked: the starting point each test then
        // spoils or changes.
        Type(m_frame, ID_SOURCE_FOLDER, m_source);
        Type(m_frame, ID_DESTINATION_FOLDER, m_destination);
        Type(m_frame, ID_VALUE, wxT("100"));
        Click(m_frame, ID_SELECT_ALL);
    }

    void TearDown() override
    {
        // A test that closed the frame leaves the weak reference null, and then there is nothing
        // to delete.
        if (m_frame)
            delete m_frame.get();
    }

    // The counter is found as the gauge's next sibling, and the end line as the counter's next, so
    // both depend on the order in which the window creates its children.
    wxStaticText* Counter()
    {
        return dynamic_cast<wxStaticText*>(
            wxWindow::FindWindowById(ID_GAUGE, m_frame)->GetNextSibling());
    }
    wxGauge* Gauge() { return Control<wxGauge>(m_frame, ID_GAUGE); }
    /// The line beside the gauge that says what the last run came to.
    wxStaticText* EndLine() { return dynamic_cast<wxStaticText*>(Counter()->GetNextSibling()); }
    wxCheckListBox* List() { return Control<wxCheckListBox>(m_frame, ID_FILE_LIST); }

    // IsThisEnabled reads each control's own state, not its parents', so every control must have
    // been disabled itself.
    bool AllInputsDisabled()
    {
        for (int id : kInputIds)
        {
            if (wxWindow::FindWindowById(id, m_frame)->IsThisEnabled())
                return false;
        }
        return true;
    }

    // The state after a run or after a refused start: the button says Resize again, the counter is
    // empty, the gauge is at 0 and every input is enabled.
    void ExpectIdle()
    {
        EXPECT_EQ(Control<wxButton>(m_frame, ID_RESIZE)->GetLabel(), wxT("Resize"));
        EXPECT_EQ(Counter()->GetLabel(), wxT(""));
        EXPECT_EQ(Gauge()->GetValue(), 0);
        for (int id : kInputIds)
            EXPECT_TRUE(wxWindow::FindWindowById(id, m_frame)->IsThisEnabled()) << id;
    }

    /// The outputs of an earlier run would make the window ask before
    /// overwriting them.
    void ClearDestination()
    {
        // An ASSERT here returns from this helper only; the test that called it goes on.
        for (const std::string& name : FolderEntries(m_destination))
            ASSERT_TRUE(wxRemoveFile(In(m_destination, name.c_str())));
    }

    // wxFileName joins the folder and the name with one separator, which the tests' expected
    // output paths rely on.
    wxString In(const wxString& dir, const char* name)
    {
        return wxFileName(dir, wxString::FromUTF8(name)).GetFullPath();
    }

    /// RunBatch itself, with the window's callbacks watched: each request
    /// kept, m_afterRequest told of it, m_duringJob told at the first stop
    /// check of each file (which only the current file gets) and each report
    /// recorded in m_calls.
    std::size_t WatchedRun(const std::vector<BatchFile>& files, const BatchCallbacks& window)
    {
        // Indexed by the driver's file index, so fileDone finds the request the window gave for
        // that same file.
        std::vector<ResizeRequest> requests(files.size());
        std::size_t reported = 0;
        // checked counts the files whose first stop check was seen, reported counts fileDone
        // calls; while checked <= reported a new file has begun, so the hook fires once per file:
        // after one report, checked becomes 2 and m_duringJob gets 2.
        std::size_t checked = 0;
        BatchCallbacks watched;
        // The window is asked first and its answer kept; only then may the test change the window,
        // so the change reaches later files only.
        watched.requestFor = [&](std::size_t index, int width, int height)
        {
            requests[index] = window.requestFor(index, width, height);
            if (m_afterRequest)
                m_afterRequest(static_cast<int>(index) + 1);
            return requests[index];
        };
        watched.shouldStop = [&]
        {
            if (checked <= reported)
            {
                checked = reported + 1;
                if (m_duringJob)
                    m_duringJob(static_cast<int>(checked));
            }
            // The window is asked after m_duringJob, so anything the hook did to the window, such
            // as a Stop click, is already there when it answers.
            return window.shouldStop();
        };
        watched.fileDone = [&](std::size_t index, const ResizeResult& result)
        {
            const ResizeRequest& request = requests[index];
            // The window is read before window.fileDone takes the report, so the counter and gauge
            // still show only the files before this one.
            m_calls.push_back(
                {files[index].source, files[index].output, request.value, request.dimension,
                 request.interpolator, request.quality, Counter()->GetLabel(), Gauge()->GetValue(),
                 Control<wxButton>(m_frame, ID_RESIZE)->GetLabel(), AllInputsDisabled(),
                 result.status, request.outputFormat, request.maxPixels});
            // Counted only after the record is kept, so the next stop check sees a new file and
            // fires m_duringJob.
            ++reported;
            return window.fileDone(index, result);
        };
        // The real driver decodes and writes the files; only the callbacks around it are watched.
        return RunBatch(files, watched);
    }

    // Public: the case tables below spoil the window through the fixture.

    TempDir m_dir;
    wxString m_source;
    wxString m_destination;
    wxWeakRef<MainFrame> m_frame;
    // SetUp does not clear it: each table row clears it itself, or the calls of earlier rows would
    // count too.
    std::vector<JobCall> m_calls;
    /// Told the 1-based number of the file whose request was just answered.
    std::function<void(int call)> m_afterRequest;
    /// Told the 1-based number of the current file at its first stop check.
    std::function<void(int call)> m_duringJob;
};

} // namespace

// Each row spoils the window; the click must show only the first failed check, call the driver for
// no file, leave the list as it was and leave the window idle.
TEST_F(MainFrameBatch, ChecksStopAtTheFirstProblemAndChangeNothing)
{
    struct Case
    {
        const char* what;
        std::function<void(MainFrameBatch&)> spoil;
        wxString message;
    };
    // Makes a spoiler that types value into the control id.
    auto text = [](int id, const char* value)
    { return [=](MainFrameBatch& t) { Type(t.m_frame, id, wxString::FromUTF8(value)); }; };
    const Case kCases[] = {
        // Everything else wrong too: only the first problem is told.
        {"empty source",
         [](MainFrameBatch& t)
         {
             Type(t.m_frame, ID_SOURCE_FOLDER, wxT(""));
             Click(t.m_frame, ID_CLEAR_ALL);
             Type(t.m_frame, ID_VALUE, wxT(""));
         },
         wxT("You must select a source folder")},
        {"missing source",
         [](MainFrameBatch& t)
         {
             Type(t.m_frame, ID_SOURCE_FOLDER, t.m_source + wxT("-gone"));
             Type(t.m_frame, ID_DESTINATION_FOLDER, wxT(""));
         },
         wxT("The source folder does not exist")},
        {"empty destination", text(ID_DESTINATION_FOLDER, ""),
         wxT("You must select a destination folder")},
        {"missing destination",
         [](MainFrameBatch& t)
         { Type(t.m_frame, ID_DESTINATION_FOLDER, t.m_destination + wxT("-gone")); },
         wxT("The destination folder does not exist")},
        {"nothing ticked", [](MainFrameBatch& t) { Click(t.m_frame, ID_CLEAR_ALL); },
         wxT("You must select some files to resize")},
        {"empty value", text(ID_VALUE, ""), wxT("You must type a value")},
        // Less than 1 pixel for every file: said once, before any file.
        {"value 0", text(ID_VALUE, "0"),
         wxT("The new size must be at least 1: a value of 0 gives no pixel for any file")},
        {"empty quality", text(ID_JPEG_QUALITY, ""), wxT("You must type a JPEG quality value")},
        {"quality 101", text(ID_JPEG_QUALITY, "101"), kQualityMessage},
        {"quality -1", text(ID_JPEG_QUALITY, "-1"), kQualityMessage},
        // Past a 32-bit int: must not wrap round into the range.
        {"quality 4294967381", text(ID_JPEG_QUALITY, "4294967381"), kQualityMessage},
    };
    for (const Case& c : kCases)
    {
        // Each row gets a new frame from SetUp, over the same folders, and TearDown at the row's
        // end deletes it.
        SetUp();
        c.spoil(*this);
        // Kept to show that a refused start neither rebuilds nor reorders the file list.
        const wxArrayString entries = ListEntries(m_frame);
        wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(c.message));
        EXPECT_TRUE(m_calls.empty()) << c.what;
        EXPECT_EQ(ListEntries(m_frame), entries) << c.what;
        ExpectIdle();
        TearDown();
        m_calls.clear();
    }
}

TEST_F(MainFrameBatch, QualityBoundsPassAndDecimalsAreCut)
{
    struct Case
    {
        const char* text;
        int passed;
    };
    // 0 and 100 are the bounds and pass; 85.7 passes as 85, so the decimals are cut, not rounded;
    // a leading space is accepted.
    const Case kCases[] = {{"0", 0}, {"100", 100}, {"85.7", 85}, {" 42", 42}};
    for (const Case& c : kCases)
    {
        // The previous row's outputs are removed and its calls forgotten, so no overwrite question
        // comes and the first call is this row's.
        m_calls.clear();
        ClearDestination();
        Type(m_frame, ID_JPEG_QUALITY, wxString::FromUTF8(c.text));
        Click(m_frame, ID_RESIZE);
        ASSERT_EQ(m_calls.size(), 3u) << c.text;
        EXPECT_EQ(m_calls[0].jpegQuality, c.passed) << c.text;
    }
}

TEST_F(MainFrameBatch, RunsTickedFilesInListOrderWithProgress)
{
    // Leaves a.jpg and c.JPG ticked, so two files run and the gauge's range is 2.
    List()->Check(1, false); // b.tif
    // Index 3 of the size box and index 2 of the interpolator box, which the checks below show to
    // be Shorter side and Sharper.
    Control<wxRadioBox>(m_frame, ID_NEW_SIZE)->SetSelection(3);
    Control<wxRadioBox>(m_frame, ID_INTERPOLATOR)->SetSelection(2);
    // 640px still reaches the job as 640: text after the number is ignored.
    Type(m_frame, ID_VALUE, wxT("640px"));
    // The value is read again for every file.
    m_afterRequest = [this](int call)
    {
        // Called after the first file's request is answered, so only the second file sees 320.
        if (call == 1)
            Control<wxTextCtrl>(m_frame, ID_VALUE)->ChangeValue(wxT("320"));
    };
    Click(m_frame, ID_RESIZE);

    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[0].source, In(m_source, "a.jpg"));
    EXPECT_EQ(m_calls[0].output, In(m_destination, "a.jpg"));
    EXPECT_EQ(m_calls[1].source, In(m_source, "c.JPG"));
    EXPECT_EQ(m_calls[1].output, In(m_destination, "c.JPG"));
    EXPECT_EQ(m_calls[0].value, 640);
    EXPECT_EQ(m_calls[1].value, 320);
    for (const JobCall& call : m_calls)
    {
        EXPECT_EQ(call.dimension, ResizeDimension::ShorterSide);
        EXPECT_EQ(call.interpolator, InterpolatorSetting::Sharper);
        EXPECT_EQ(call.jpegQuality, 85);
        EXPECT_EQ(call.button, wxT("Stop"));
        EXPECT_TRUE(call.inputsDisabled);
    }
    // The counter and gauge count the files done before the reported one: 0/2 and 0 for the first,
    // 1/2 and 1 for the second.
    EXPECT_EQ(m_calls[0].counter, wxT("0/2"));
    EXPECT_EQ(m_calls[0].gauge, 0);
    EXPECT_EQ(m_calls[1].counter, wxT("1/2"));
    EXPECT_EQ(m_calls[1].gauge, 1);
    EXPECT_EQ(Gauge()->GetRange(), 2);
    // Each file as it was asked for: 640 and 320 pixels on the shorter side.
    qlImage written;
    // The shorter side of a.jpg is its height of 40 and that of square c.JPG is 50, so the heights
    // show the 640 and 320 asked for.
    ASSERT_TRUE(LoadImage(In(m_destination, "a.jpg"), written));
    EXPECT_EQ(written.GetHeight(), 640);
    ASSERT_TRUE(LoadImage(In(m_destination, "c.JPG"), written));
    EXPECT_EQ(written.GetHeight(), 320);
    EXPECT_FALSE(wxFileExists(In(m_destination, "b.tif")));
    ExpectIdle();
}

TEST_F(MainFrameBatch, EachChoiceReachesTheJobAsItsNamedValue)
{
    // The radio indexes, the stored numbers and the job's enumerations are
    // one and the same: a reordered label would change the meaning.
    // The rows are clicked in order, so each keeps the other box's last
    // choice (the window starts at Width and Normal).
    struct Case
    {
        int id;
        const wxChar* label;
        ResizeDimension dimension;
        InterpolatorSetting interpolator;
    };
    const Case kCases[] = {
        {ID_NEW_SIZE, wxT("Width"), ResizeDimension::Width, InterpolatorSetting::Normal},
        {ID_NEW_SIZE, wxT("Height"), ResizeDimension::Height, InterpolatorSetting::Normal},
        {ID_NEW_SIZE, wxT("Longer side"), ResizeDimension::LongerSide, InterpolatorSetting::Normal},
        {ID_NEW_SIZE, wxT("Shorter side"), ResizeDimension::ShorterSide,
         InterpolatorSetting::Normal},
        {ID_NEW_SIZE, wxT("Percent"), ResizeDimension::Percent, InterpolatorSetting::Normal},
        {ID_INTERPOLATOR, wxT("Smoother"), ResizeDimension::Percent, InterpolatorSetting::Smoother},
        {ID_INTERPOLATOR, wxT("Normal"), ResizeDimension::Percent, InterpolatorSetting::Normal},
        {ID_INTERPOLATOR, wxT("Sharper"), ResizeDimension::Percent, InterpolatorSetting::Sharper},
    };
    // Only a.jpg is ticked, so each row makes one call.
    Click(m_frame, ID_CLEAR_ALL);
    List()->Check(0);
    // An existing output (the first run's own, after that) asks the same
    // question every time.
    MakeFiles(m_destination, {"a.jpg"});
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(wxString(c.label).utf8_string());
        wxRadioBox* radio = Control<wxRadioBox>(m_frame, c.id);
        // The row is found by its visible label; the expected enumeration then checks that the
        // label's index means that value.
        const int index = radio->FindString(c.label);
        ASSERT_NE(index, wxNOT_FOUND);
        radio->SetSelection(index);
        m_calls.clear();
        // Answered Yes every time: the first row finds the file MakeFiles put there, later rows
        // the previous row's output.
        wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kOutputsExist, wxID_YES));
        ASSERT_EQ(m_calls.size(), 1u);
        EXPECT_EQ(m_calls[0].dimension, c.dimension);
        EXPECT_EQ(m_calls[0].interpolator, c.interpolator);
    }
}

TEST_F(MainFrameBatch, SaveToJpegRenamesTheOutputOnly)
{
    // Added after SetUp, so the source folder is typed again to list them and Select all ticks all
    // five.
    ASSERT_TRUE(WriteFixture(In(m_source, "IMG_01.JPG"), 30, 20));
    ASSERT_TRUE(WriteFixture(In(m_source, "photo.tif"), 20, 30));
    Type(m_frame, ID_SOURCE_FOLDER, m_source);
    Click(m_frame, ID_SELECT_ALL);
    // Every output ends in lower-case .jpg, whether the source was .JPG, .jpg or .tif.
    Control<wxCheckBox>(m_frame, ID_SAVE_TO_JPEG)->SetValue(true);
    Click(m_frame, ID_RESIZE);
    std::vector<wxString> outputs;
    for (const JobCall& call : m_calls)
        outputs.push_back(wxFileName(call.output).GetFullName());
    // Listed as IMG_01.JPG, a.jpg, b.tif, c.JPG, photo.tif.
    EXPECT_EQ(outputs, (std::vector<wxString>{wxT("IMG_01.jpg"), wxT("a.jpg"), wxT("b.jpg"),
                                              wxT("c.jpg"), wxT("photo.jpg")}));
    // Index 2 is b.tif: its source keeps its own name, only the output is renamed.
    EXPECT_EQ(m_calls[2].source, In(m_source, "b.tif"));
    EXPECT_EQ(FolderEntries(m_destination),
              (std::vector<std::string>{"IMG_01.jpg", "a.jpg", "b.jpg", "c.jpg", "photo.jpg"}));
}

TEST_F(MainFrameBatch, FolderTextsAreComparedAsTyped)
{
    // One separator more: not the same folder, but every output exists.
    Type(m_frame, ID_DESTINATION_FOLDER, m_source + wxT("/"));
    // No writes nothing; the Yes that follows writes all three over their sources.
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kOutputsExist, wxID_NO));
    EXPECT_TRUE(m_calls.empty());

    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kOutputsExist, wxID_YES));
    ASSERT_EQ(m_calls.size(), 3u);
    // The trailing separator typed in the folder does not show up doubled in the output path.
    EXPECT_EQ(m_calls[0].output, In(m_source, "a.jpg")) << "separator doubled";
}

// The same-folder question comes first and the overwrite question second; No to either ends the
// start before any file, and only Yes to both runs all three.
TEST_F(MainFrameBatch, OverwriteQuestionsComeInOrderAndNoEndsTheRun)
{
    Type(m_frame, ID_DESTINATION_FOLDER, m_source);
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kSameFolder, wxID_NO));
    EXPECT_TRUE(m_calls.empty());

    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kSameFolder, wxID_YES),
                  ExpectMessage(kOutputsExist, wxID_NO));
    EXPECT_TRUE(m_calls.empty());
    ExpectIdle();

    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kSameFolder, wxID_YES),
                  ExpectMessage(kOutputsExist, wxID_YES));
    EXPECT_EQ(m_calls.size(), 3u);
}

TEST_F(MainFrameBatch, ADanglingLinkAtAnOutputIsAskedAboutAndNoWritesNothing)
{
    // Writing through the link would create the file it names.
    const wxString named = m_dir.File(wxT("later.jpg"));
    const wxString link = In(m_destination, "a.jpg");
    // The link names a file that does not exist, yet the window still counts the link as an
    // existing output.
    ASSERT_EQ(::symlink(named.fn_str(), link.fn_str()), 0);
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kOutputsExist, wxID_NO));
    EXPECT_TRUE(m_calls.empty());
    // No must leave the link as it was and must not create the file it names.
    EXPECT_FALSE(wxFileName::Exists(named, wxFILE_EXISTS_ANY));
    EXPECT_EQ(FolderEntries(m_destination), std::vector<std::string>{"a.jpg"});
    ExpectIdle();
}

TEST_F(MainFrameBatch, SameFolderTiffToJpegAsksOnlyTheFirstQuestion)
{
    Type(m_frame, ID_DESTINATION_FOLDER, m_source);
    Click(m_frame, ID_CLEAR_ALL);
    // b.tif goes to b.jpg, which does not exist, so only the same-folder question comes, though
    // the folder is the source.
    List()->Check(1); // b.tif, and no b.jpg beside it
    Control<wxCheckBox>(m_frame, ID_SAVE_TO_JPEG)->SetValue(true);
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kSameFolder, wxID_YES));
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].output, In(m_source, "b.jpg"));
}

TEST_F(MainFrameBatch, ConfirmedStopEndsTheRunAfterTheCurrentFile)
{
    // When file 2 starts, the button says Stop; clicking it asks the stop question, and Yes stops
    // that file so no third file is reported.
    m_duringJob = [this](int call)
    {
        if (call == 2)
            Click(m_frame, ID_RESIZE); // "Stop", handled during the engine's yield
    };
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kStopQuestion, wxID_YES));
    ASSERT_EQ(m_calls.size(), 2u) << "the third file was reported";
    EXPECT_EQ(m_calls[0].status, ResizeResult::Status::Written);
    // The first file is done and written; the second was running when Yes came, so it is reported
    // as Stopped.
    EXPECT_EQ(m_calls[1].status, ResizeResult::Status::Stopped);
    // The stopped file and the one read beside it are not written.
    EXPECT_EQ(FolderEntries(m_destination), std::vector<std::string>{"a.jpg"});
    ExpectIdle();
}

TEST_F(MainFrameBatch, StopAnsweredNoCompletesTheRun)
{
    // The same click at file 2, but No lets the run go on to the end.
    m_duringJob = [this](int call)
    {
        if (call == 2)
            Click(m_frame, ID_RESIZE);
    };
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kStopQuestion, wxID_NO));
    ASSERT_EQ(m_calls.size(), 3u);
    for (const JobCall& call : m_calls)
        EXPECT_EQ(call.status, ResizeResult::Status::Written) << call.source;
    ExpectIdle();
}

TEST_F(MainFrameBatch, FailuresAreCountedAndReportedOnceAfterTheRun)
{
    // Recording starts before the run, so any error logged during it would show up in Texts.
    RecordingLog capture;
    // a.jpg and b.tif are overwritten, leaving c.JPG the one file that loads.
    MakeFiles(m_source, {"a.jpg", "b.tif"}); // not pictures
    // The report lists the failed paths first, then a blank line, then each load error in the same
    // order.
    const wxString report = wxT("These files could not be resized:\n") + In(m_source, "a.jpg") +
                            wxT("\n") + In(m_source, "b.tif") +
                            wxT("\n\nCan't load image from file '") + In(m_source, "a.jpg") +
                            wxT("': unknown image format.\nCan't load image from file '") +
                            In(m_source, "b.tif") + wxT("': unknown image format.");
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(report));
    // Logged after the box, to show that the log target is back: it must be the only text
    // recorded.
    wxLogWarning(wxT("after the run"));

    ASSERT_EQ(m_calls.size(), 3u);
    // Failures are added in brackets: after a.jpg failed, the second report shows 1/3 (1 failed),
    // the third 2/3 (2 failed).
    EXPECT_EQ(m_calls[1].counter, wxT("1/3 (1 failed)"));
    EXPECT_EQ(m_calls[2].counter, wxT("2/3 (2 failed)"));
    EXPECT_EQ(m_calls[2].status, ResizeResult::Status::Written);
    // The errors went into the one box only; the log target is back.
    EXPECT_EQ(capture.Texts(), std::vector<wxString>{wxT("after the run")});
    ExpectIdle();
}

// The window's setting is the one limit of pixmora-resize --max-pixels, in
// megapixels: it holds for the decodes of the run and reaches the request.
TEST_F(MainFrameBatch, TheLargestPictureSettingRefusesLargerPicturesDuringTheRunOnly)
{
    wxTextCtrl* field =
        dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(wxT("maxMegapixels"), m_frame));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetValue(), wxT("256"));
    // 1001 by 1000 is 1001000 pixels: more than a limit of 1 megapixel (1000000), less than one of
    // 2.
    ASSERT_TRUE(WriteFixture(In(m_source, "a.jpg"), 1001, 1000)); // just over a megapixel
    const wxString tooLarge = wxT("These files could not be resized:\n") + In(m_source, "a.jpg") +
                              wxT("\n\nCan't load image from file '") + In(m_source, "a.jpg") +
                              wxT("': JPEG: image of 1001 x 1000 pixels is too large.");
    struct Case
    {
        const wxChar* typed;
        std::uint64_t maxPixels;
        ResizeResult::Status aStatus;
    };
    // The typed megapixels times 1000000 give maxPixels; with 1 only a.jpg is refused, with 2 all
    // are written.
    const Case kCases[] = {
        {wxT("1"), 1000000, ResizeResult::Status::NotWritten},
        {wxT("2"), 2000000, ResizeResult::Status::Written},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(wxString(c.typed).utf8_string());
        ClearDestination();
        field->SetValue(c.typed);
        std::vector<std::uint64_t> during;
        // Reads the decode limit while each file runs: it must equal the window's setting at every
        // file.
        m_duringJob = [&](int) { during.push_back(DecodeLimits::MaxPixels()); };
        m_calls.clear();
        // Only the row that refuses a.jpg shows the report box; a run with no failure shows none.
        if (c.aStatus == ResizeResult::Status::Written)
            Click(m_frame, ID_RESIZE);
        else
            wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(tooLarge));
        ASSERT_EQ(m_calls.size(), 3u);
        EXPECT_EQ(m_calls[0].status, c.aStatus);
        EXPECT_EQ(m_calls[1].status, ResizeResult::Status::Written);
        for (const JobCall& call : m_calls)
            EXPECT_EQ(call.maxPixels, c.maxPixels);
        EXPECT_EQ(during, std::vector<std::uint64_t>(during.size(), c.maxPixels));
        EXPECT_FALSE(during.empty());
        // After the run the limit is back at its default, so the setting holds during the run
        // only.
        EXPECT_EQ(DecodeLimits::MaxPixels(), DecodeLimits::kDefaultMaxPixels);
    }
    // Below one megapixel is no limit to run with.
    field->SetValue(wxT("0"));
    m_calls.clear();
    // 0 is refused before any file runs.
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE),
                  ExpectMessage(wxT("The largest picture must be at least 1 megapixel: type how "
                                    "many megapixels a picture may have.")));
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(MainFrameBatch, AnOutputWrittenWithoutExifIsNotCalledFailed)
{
    // A picture the metadata library does not know.
    ASSERT_TRUE(WriteBigTiffFixture(In(m_source, "b.tif"), 40, 60));
    wxString report;
    // Keeps the box's text instead of matching it whole, so its start and end can be checked
    // apart.
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), KeepMessage(&report));
    // Only the job's own line: the file is not listed as not resized.
    const wxString start = wxT("Can't read the metadata of '") + In(m_source, "b.tif") + wxT("' (");
    EXPECT_TRUE(report.StartsWith(start)) << report;
    EXPECT_TRUE(report.EndsWith(wxT("); its resized image gets no Exif data."))) << report;
    EXPECT_EQ(report.Find(wxT('\n')), wxNOT_FOUND) << report;
    ASSERT_EQ(m_calls.size(), 3u);
    EXPECT_EQ(m_calls[1].status, ResizeResult::Status::WrittenWithoutExif);
    // 2/3 with no bracketed part: a file written without Exif is not counted as failed.
    EXPECT_EQ(m_calls[2].counter, wxT("2/3"));
    ExpectIdle();
}

TEST_F(MainFrameBatch, CloseDuringARunWaitsForTheRunAndTheUsersAnswer)
{
    struct Case
    {
        bool force;
        int answer;
        size_t files;
        bool closed;
    };
    // Not forced and Yes: stopped at file 2, then closed; No: all three written and the window
    // stays; forced, answered No: all three written, then closed.
    const Case kCases[] = {
        {false, wxID_YES, 2, true},
        {false, wxID_NO, 3, false},
        // A close that cannot be refused still waits for the run to end.
        {true, wxID_NO, 3, true},
    };
    for (const Case& c : kCases)
    {
        SetUp();
        m_calls.clear();
        bool aliveAfterClose = false;
        // At file 2 the window is closed and idle time runs; the frame must still exist, since the
        // run is still in progress.
        m_duringJob = [&](int call)
        {
            if (call != 2)
                return;
            m_frame->Close(c.force);
            wxTheApp->ProcessIdle();
            aliveAfterClose = m_frame && !m_frame->IsBeingDeleted();
        };
        wxTEST_DIALOG(Click(m_frame, ID_RESIZE), ExpectMessage(kStopQuestion, c.answer));
        EXPECT_TRUE(aliveAfterClose) << "destroyed under the run, force " << c.force;
        ASSERT_EQ(m_calls.size(), c.files) << "force " << c.force;
        EXPECT_EQ(m_calls.back().status,
                  c.files == 2 ? ResizeResult::Status::Stopped : ResizeResult::Status::Written)
            << "force " << c.force;
        // The close asked for during the run takes effect now; once the frame is gone the weak
        // reference reads null.
        wxTheApp->ProcessIdle();
        EXPECT_EQ(!m_frame, c.closed) << "force " << c.force << " answer " << c.answer;
        TearDown();
    }
}

TEST_F(MainFrameBatch, SaveAsReachesTheJobAsTheNamedFormat)
{
    struct Case
    {
        bool saveToJpeg;
        const char* other;
        OutputFormat format;
        std::vector<std::string> outputs;
    };
    // Save to JPEG wins over the other-format choice, even WebP; otherwise the choice sets the
    // extension, and Source format keeps each file's own name.
    const Case kCases[] = {
        {false, "Source format", OutputFormat::Source, {"a.jpg", "b.tif", "c.JPG"}},
        {true, "Source format", OutputFormat::Jpeg, {"a.jpg", "b.jpg", "c.jpg"}},
        {true, "WebP", OutputFormat::Jpeg, {"a.jpg", "b.jpg", "c.jpg"}},
        {false, "PNG", OutputFormat::Png, {"a.png", "b.png", "c.png"}},
        {false, "WebP", OutputFormat::WebP, {"a.webp", "b.webp", "c.webp"}},
        {false, "AVIF", OutputFormat::Avif, {"a.avif", "b.avif", "c.avif"}},
        {false, "JPEG XL", OutputFormat::JpegXl, {"a.jxl", "b.jxl", "c.jxl"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.other) + (c.saveToJpeg ? " under Save to JPEG" : ""));
        ClearDestination();
        m_calls.clear();
        Control<wxCheckBox>(m_frame, ID_SAVE_TO_JPEG)->SetValue(c.saveToJpeg);
        ASSERT_TRUE(Control<wxChoice>(m_frame, ID_OTHER_FORMAT)->SetStringSelection(c.other));
        Click(m_frame, ID_RESIZE);
        ASSERT_EQ(m_calls.size(), 3u);
        for (const JobCall& call : m_calls)
        {
            EXPECT_EQ(call.outputFormat, c.format) << call.source;
            EXPECT_EQ(call.status, ResizeResult::Status::Written) << call.source;
        }
        EXPECT_EQ(FolderEntries(m_destination), c.outputs);
        for (const std::string& name : c.outputs)
        {
            qlImage image;
            EXPECT_TRUE(LoadImage(In(m_destination, name.c_str()), image)) << name;
            // Value 100 in the default Width mode gives a width of 100 in every format.
            EXPECT_EQ(image.GetWidth(), 100) << name;
        }
    }
}

TEST_F(MainFrameBatch, TheEndLineSaysWhatTheRunCameToUntilAnotherFolder)
{
    struct Case
    {
        const char* what;
        std::function<void(MainFrameBatch&)> run;
        wxString endLine;
    };
    // The line counts written, skipped and failed files; a stopped run adds stopped and counts the
    // stopped file and the unreached one as skipped: 1 written, 2 skipped.
    const Case kCases[] = {
        {"all written", [](MainFrameBatch& t) { Click(t.m_frame, ID_RESIZE); },
         wxT("3 written, 0 skipped, 0 failed.")},
        {"two failures",
         [](MainFrameBatch& t)
         {
             MakeFiles(t.m_source, {"a.jpg", "b.tif"}); // not pictures
             wxString report;
             wxTEST_DIALOG(Click(t.m_frame, ID_RESIZE), KeepMessage(&report));
             EXPECT_TRUE(report.StartsWith(wxT("These files could not be resized:\n"))) << report;
         },
         wxT("1 written, 0 skipped, 2 failed.")},
        {"stopped",
         [](MainFrameBatch& t)
         {
             t.m_duringJob = [&t](int call)
             {
                 if (call == 2)
                     Click(t.m_frame, ID_RESIZE);
             };
             wxTEST_DIALOG(Click(t.m_frame, ID_RESIZE), ExpectMessage(kStopQuestion, wxID_YES));
         },
         wxT("1 written, 2 skipped, 0 failed, stopped.")},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        SetUp();
        c.run(*this);
        ExpectIdle();
        EXPECT_EQ(EndLine()->GetLabel(), c.endLine);
        // Shown whole beside the gauge.
        EXPECT_GE(EndLine()->GetSize().x, EndLine()->GetBestSize().x);
        // Another folder: the line spoke of the one before.
        Type(m_frame, ID_SOURCE_FOLDER, m_destination);
        // Typing the destination as the new source just above clears the line.
        EXPECT_EQ(EndLine()->GetLabel(), wxT(""));
        TearDown();
        m_calls.clear();
        m_duringJob = nullptr;
    }
}

TEST_F(MainFrameBatch, ADamagedSourceIsWrittenAndListedUnderItsOwnHeading)
{
    ASSERT_TRUE(WriteFixture(In(m_source, "a.jpg"), 240, 160));
    const std::string whole = ReadFileBytes(In(m_source, "a.jpg"));
    // Keeps only the first half of the JPEG's bytes, so its data ends early but part of the
    // picture can still be read.
    ASSERT_TRUE(WriteFileBytes(In(m_source, "a.jpg"), whole.substr(0, whole.size() / 2)));
    wxString report;
    wxTEST_DIALOG(Click(m_frame, ID_RESIZE), KeepMessage(&report));
    EXPECT_EQ(report, wxT("These files are damaged; their resized images were written from what "
                          "could be read:\n") +
                          In(m_source, "a.jpg") +
                          wxT(": Corrupt JPEG data: premature end of data segment"));
    ASSERT_EQ(m_calls.size(), 3u);
    EXPECT_EQ(m_calls[0].status, ResizeResult::Status::WrittenFromDamagedSource);
    EXPECT_TRUE(wxFileExists(In(m_destination, "a.jpg")));
    // A source written from damaged data counts as written, not failed.
    EXPECT_EQ(EndLine()->GetLabel(), wxT("3 written, 0 skipped, 0 failed."));
    ExpectIdle();
}
