#include "platform/LogRecorder.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Others = LogRecorder::Others;
using Scope = LogRecorder::Scope;

constexpr const char* kComponent = "pixmora-test/libraries";

std::string Described(const LogRecorder::Record& record)
{
    const char* level = record.level == wxLOG_Error     ? "error"
                        : record.level == wxLOG_Warning ? "warning"
                        : record.level == wxLOG_Message ? "message"
                        : record.level == wxLOG_Info    ? "info"
                                                        : "other";
    return std::string(level) + ": " + record.text.utf8_string();
}

std::vector<std::string> Described(const std::vector<LogRecorder::Record>& records)
{
    std::vector<std::string> described;
    for (const LogRecorder::Record& record : records)
        described.push_back(Described(record));
    return described;
}

/// One message of each level the users tell apart, the last one in the
/// way the libraries' words are logged.
void LogOneOfEach()
{
    wxLogError(wxT("an error"));
    wxLogWarning(wxT("a warning"));
    wxLogMessage(wxT("a message"));
    wxLogger(wxLOG_Info, __FILE__, __LINE__, __func__, kComponent)
        .Log(wxT("%s"), wxT("library words"));
}

/// A recorder's options, as its constructor takes them.
struct Options
{
    wxLogLevel keep;
    Others others;
    Scope scope;
    const char* ownLevelComponent;
};

struct OptionsCase
{
    const char* name;
    Options options;
    wxLogLevel componentLevel;
    std::vector<std::string> kept;
    std::vector<std::string> passedOn;
};

const OptionsCase kOptionsCases[] = {
    {"errors, the rest dropped",
     {wxLOG_Error, Others::Drop, Scope::Thread, nullptr},
     wxLOG_Info,
     {"error: an error"},
     {}},
    {"errors, the rest passed on",
     {wxLOG_Error, Others::PassOn, Scope::Process, nullptr},
     wxLOG_Info,
     {"error: an error"},
     {"warning: a warning", "message: a message", "info: library words"}},
    {"warnings and errors, the rest passed on",
     {wxLOG_Warning, Others::PassOn, Scope::Thread, nullptr},
     wxLOG_Info,
     {"error: an error", "warning: a warning"},
     {"message: a message", "info: library words"}},
    {"everything",
     {wxLOG_Max, Others::PassOn, Scope::Process, nullptr},
     wxLOG_Info,
     {"error: an error", "warning: a warning", "message: a message", "info: library words"},
     {}},
    {"errors, and the component up to its raised level",
     {wxLOG_Error, Others::Drop, Scope::Thread, kComponent},
     wxLOG_Info,
     {"error: an error", "info: library words"},
     {}},
    {"up to info; the component's lower level does not narrow that",
     {wxLOG_Info, Others::PassOn, Scope::Thread, kComponent},
     wxLOG_Warning,
     {"error: an error", "warning: a warning", "message: a message", "info: library words"},
     {}},
    {"errors; another component's level counts for that one only",
     {wxLOG_Error, Others::PassOn, Scope::Thread, "pixmora-test/other"},
     wxLOG_Info,
     {"error: an error"},
     {"warning: a warning", "message: a message", "info: library words"}},
};

} // namespace

TEST(LogRecorder, KeepsUpToItsLevelAndDropsOrPassesOnTheRest)
{
    for (const OptionsCase& c : kOptionsCases)
    {
        SCOPED_TRACE(c.name);
        wxLog::SetComponentLevel(kComponent, c.componentLevel);
        LogRecorder previous(wxLOG_Max, Others::Drop, Scope::Process);
        std::vector<LogRecorder::Record> kept;
        {
            const Options& o = c.options;
            LogRecorder recorder(o.keep, o.others, o.scope,
                                 o.ownLevelComponent ? wxString(o.ownLevelComponent) : wxString());
            LogOneOfEach();
            kept = recorder.Records();
        }
        wxLogWarning(wxT("after"));

        EXPECT_EQ(Described(kept), c.kept);
        std::vector<std::string> passedOn = c.passedOn;
        passedOn.push_back("warning: after"); // the replaced target is back
        EXPECT_EQ(Described(previous.Records()), passedOn);
    }
    wxLog::SetComponentLevel(kComponent, wxLOG_Info);
}

TEST(LogRecorder, FinishGivesTheRecordsAndReplayLogsThemAgainInOrder)
{
    LogRecorder previous(wxLOG_Max, Others::Drop, Scope::Process);
    std::vector<LogRecorder::Record> records;
    {
        LogRecorder recorder(wxLOG_Message, Others::Drop, Scope::Thread);
        wxLogWarning(wxT("first"));
        wxLogError(wxT("second"));
        wxLogMessage(wxT("third"));
        records = recorder.Finish();
        EXPECT_TRUE(recorder.Records().empty());
        wxLogWarning(wxT("after finishing"));
    }
    EXPECT_EQ(Described(records),
              (std::vector<std::string>{"warning: first", "error: second", "message: third"}));
    EXPECT_EQ(Described(previous.Records()), std::vector<std::string>{"warning: after finishing"});

    LogRecorder again(wxLOG_Max, Others::Drop, Scope::Thread);
    LogRecorder::Replay(records);
    EXPECT_EQ(Described(again.Records()), Described(records));
}

TEST(LogRecorder, JoinsItsErrorsIntoOneClause)
{
    struct Case
    {
        std::vector<LogRecorder::Record> logged;
        const char* joined;
    };
    const Case cases[] = {
        {{}, ""},
        {{{wxLOG_Error, wxT("Not a JPEG file.")}}, "Not a JPEG file"},
        {{{wxLOG_Error, wxT("First.")}, {wxLOG_Error, wxT("Second ")}}, "First; Second"},
        {{{wxLOG_Error, wxT("Ends in dots... \n")}}, "Ends in dots"},
        {{{wxLOG_Error, wxT("a. b.")}}, "a. b"},
        {{{wxLOG_Error, wxT(".. ")}, {wxLOG_Error, wxT(" ")}, {wxLOG_Error, wxT("kept")}}, "kept"},
        {{{wxLOG_Warning, wxT("a warning")}, {wxLOG_Error, wxT("an error")}}, "an error"},
    };
    for (const Case& c : cases)
    {
        LogRecorder recorder(wxLOG_Max, Others::Drop, Scope::Thread);
        for (const LogRecorder::Record& record : c.logged)
            wxLogGeneric(record.level, wxT("%s"), record.text);
        SCOPED_TRACE(::testing::PrintToString(Described(recorder.Records())));
        EXPECT_EQ(recorder.JoinedErrors(), wxString::FromUTF8(c.joined));
    }
}

TEST(LogRecorder, AThreadsRecorderTakesThatThreadsMessagesOnly)
{
    LogRecorder main(wxLOG_Max, Others::Drop, Scope::Process);
    std::promise<void> installed, mainLogged;
    std::vector<LogRecorder::Record> workerKept;
    std::thread worker(
        [&]
        {
            LogRecorder recorder(wxLOG_Max, Others::Drop, Scope::Thread);
            installed.set_value();
            mainLogged.get_future().wait();
            wxLogWarning(wxT("the worker's"));
            workerKept = recorder.Finish();
            // With no target of its own again, the thread's messages wait
            // for the main thread.
            wxLogWarning(wxT("the worker's, after"));
        });
    installed.get_future().wait();
    wxLogWarning(wxT("the main thread's"));
    mainLogged.set_value();
    worker.join();

    EXPECT_EQ(Described(workerKept), std::vector<std::string>{"warning: the worker's"});
    EXPECT_EQ(Described(main.Records()), std::vector<std::string>{"warning: the main thread's"});
    wxLog::FlushActive();
    EXPECT_EQ(
        Described(main.Records()),
        (std::vector<std::string>{"warning: the main thread's", "warning: the worker's, after"}));
}

TEST(LogRecorder, ACaptureInsideAThreadsRecorderPassesOnToIt)
{
    LogRecorder main(wxLOG_Max, Others::Drop, Scope::Process);
    std::vector<LogRecorder::Record> outerKept;
    wxString captured;
    std::thread worker(
        [&]
        {
            LogRecorder outer(wxLOG_Max, Others::Drop, Scope::Thread);
            {
                LogRecorder capture(wxLOG_Error, Others::PassOn, Scope::Thread);
                wxLogError(wxT("the decoder's words."));
                wxLogWarning(wxT("a warning"));
                captured = capture.JoinedErrors();
            }
            wxLogError(wxT("the line naming the file"));
            outerKept = outer.Finish();
        });
    worker.join();
    wxLog::FlushActive();

    EXPECT_EQ(captured, wxT("the decoder's words"));
    EXPECT_EQ(Described(outerKept),
              (std::vector<std::string>{"warning: a warning", "error: the line naming the file"}));
    EXPECT_TRUE(main.Records().empty());
}
