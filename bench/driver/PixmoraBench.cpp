// pixmora-bench resize SRC OUT --value N --dimension D --interpolator I
//               [--quality Q] [--repeat K] [--fast 0|1]
// pixmora-bench batch SRCDIR OUTDIR --value N --dimension D --interpolator I
//               [--quality Q] [--jpeg 0|1] [--fast 0|1]
//
// resize runs one file through ResizeFile with the handlers registered as at
// start-up, K times, and prints one line per run with its wall time.
// batch does what the window's Resize button does with every listed file of
// SRCDIR ticked, without the questions: the *.jpg and *.tif files in name
// order, each written to OUTDIR under its own name (with the extension jpg
// when --jpeg is 1); it prints "ok NAME" or "failed NAME" per file.
// --fast 1 asks for the draft decode of JPEG sources (pixmora-resize --fast).
// The toolkit's log goes to stderr. Exit code 0 when every file or run
// succeeded, 1 when one failed, 2 for a usage error.

#include "batch/OfferedFiles.h"
#include "batch/OutputPathFor.h"
#include "batch/RunBatch.h"
#include "job/ResizeFile.h"
#include "platform/FileNameArguments.h"
#include "startup/ConsoleApp.h"

#include <wx/app.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

struct Request
{
    bool batch = false;
    OutputFormat format = OutputFormat::Source;
    bool draftDecode = false;
    wxString source;
    wxString output;
    int value = 0;
    int dimension = 0;
    int interpolator = 1;
    int quality = 85;
    int repeat = 1;
};

const char* const Usage =
    "usage: pixmora-bench resize SRC OUT --value N --dimension D --interpolator I\n"
    "                     [--quality Q] [--repeat K] [--fast 0|1]\n"
    "       pixmora-bench batch SRCDIR OUTDIR --value N --dimension D --interpolator I\n"
    "                     [--quality Q] [--jpeg 0|1] [--format F] [--fast 0|1]\n"
    "  D: 0 width, 1 height, 2 longer, 3 shorter, 4 percent\n"
    "  I: 0 smoother, 1 normal, 2 sharper\n";

// The values are read as strings and checked here, as the usage says, so
// that a bad one is named as it was typed.
const wxCmdLineEntryDesc kEntries[] = {
    {wxCMD_LINE_SWITCH, "h", "help", "", wxCMD_LINE_VAL_NONE, wxCMD_LINE_OPTION_HELP},
    {wxCMD_LINE_OPTION, nullptr, "value", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "dimension", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "interpolator", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "quality", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "repeat", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "jpeg", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "format", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_OPTION, nullptr, "fast", "", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "COMMAND", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "SRC", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "OUT", wxCMD_LINE_VAL_STRING, 0},
    wxCMD_LINE_DESC_END,
};

bool ParseInt(const wxString& text, int& number)
{
    long parsed = 0;
    if (!text.ToCLong(&parsed) || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    number = static_cast<int>(parsed);
    return true;
}

bool ParseFlag(const wxString& text, bool& flag)
{
    int number = 0;
    if (!ParseInt(text, number) || (number != 0 && number != 1))
        return false;
    flag = number == 1;
    return true;
}

/// A size mode or interpolator by its name, or by its number.
template <class Setting> bool ParseChoice(const wxString& text, int& number)
{
    Setting setting{};
    if (!Parse(text, setting))
        return ParseInt(text, number);
    number = static_cast<int>(setting);
    return true;
}

/// Reads option, when it was given, with read; false, with a line on stderr,
/// when read refuses its value.
template <class Read> bool TakeOption(const wxCmdLineParser& parser, const char* option, Read read)
{
    wxString value;
    if (!parser.Found(option, &value) || read(value))
        return true;
    std::fprintf(stderr, "pixmora-bench: bad option or value: --%s %s\n", option,
                 static_cast<const char*>(value.fn_str()));
    return false;
}

enum class Parsed
{
    Run,
    Help,
    UsageError,
};

Parsed ParseArguments(int argc, char** argv, Request& request)
{
    // As the toolkit reads file names, so that SRC and OUT name their files
    // in any locale.
    FileNameArguments words(argc, argv);
    wxCmdLineParser parser(words.Count(), words.Values());
    parser.SetDesc(kEntries);
    parser.SetSwitchChars("-");
    const int parsed = parser.Parse(false);
    if (parsed == -1)
        return Parsed::Help;
    if (parsed != 0)
        return Parsed::UsageError;

    const wxString command = parser.GetParam(0);
    request.batch = command == "batch";
    if (!request.batch && command != "resize")
        return Parsed::UsageError;
    request.source = parser.GetParam(1);
    request.output = parser.GetParam(2);
    const bool ok =
        TakeOption(parser, "value",
                   [&](const wxString& value) { return ParseInt(value, request.value); }) &&
        TakeOption(parser, "dimension",
                   [&](const wxString& value)
                   { return ParseChoice<ResizeDimension>(value, request.dimension); }) &&
        TakeOption(parser, "interpolator",
                   [&](const wxString& value)
                   { return ParseChoice<InterpolatorSetting>(value, request.interpolator); }) &&
        TakeOption(parser, "quality",
                   [&](const wxString& value) {
                       return ParseInt(value, request.quality) && request.quality >= 0 &&
                              request.quality <= 100;
                   }) &&
        TakeOption(parser, "repeat",
                   [&](const wxString& value) {
                       return !request.batch && ParseInt(value, request.repeat) &&
                              request.repeat >= 1;
                   }) &&
        TakeOption(parser, "format",
                   [&](const wxString& value)
                   { return request.batch && Parse(value, request.format); }) &&
        TakeOption(parser, "jpeg",
                   [&](const wxString& value)
                   {
                       int flag = 0;
                       if (!request.batch || !ParseInt(value, flag) || (flag != 0 && flag != 1))
                           return false;
                       request.format = flag == 1 ? OutputFormat::Jpeg : OutputFormat::Source;
                       return true;
                   }) &&
        TakeOption(parser, "fast",
                   [&](const wxString& value) { return ParseFlag(value, request.draftDecode); });
    const bool complete =
        parser.Found("value") && parser.Found("dimension") && parser.Found("interpolator");
    return ok && complete ? Parsed::Run : Parsed::UsageError;
}

ResizeRequest ToResizeRequest(const Request& request)
{
    ResizeRequest resize;
    resize.value = request.value;
    resize.dimension = static_cast<ResizeDimension>(request.dimension);
    resize.interpolator = static_cast<InterpolatorSetting>(request.interpolator);
    resize.quality = request.quality;
    resize.outputFormat = request.format;
    resize.draftDecode = request.draftDecode;
    return resize;
}

int Run(const Request& request)
{
    int failures = 0;
    for (int run = 1; run <= request.repeat; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool ok =
            ResizeFile(request.source, request.output, ToResizeRequest(request)).IsWritten();
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        std::printf("run %d: %.3f ms%s\n", run, elapsed.count(), ok ? "" : " (failed)");
        std::fflush(stdout);
        if (!ok)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}

int RunBatchCommand(const Request& request)
{
    // The window's path rule, and its batch driver.
    std::vector<BatchFile> files;
    wxArrayString names;
    for (const wxString& source : OfferedFiles(request.source))
    {
        files.push_back(BatchFileFor(source, request.output, request.format));
        names.Add(wxFileName(source).GetFullName());
    }
    int failures = 0;
    BatchCallbacks callbacks;
    callbacks.requestFor = [&](std::size_t, int, int) { return ToResizeRequest(request); };
    callbacks.fileDone = [&](std::size_t index, const ResizeResult& result)
    {
        const bool ok = result.IsWritten();
        std::printf("%s %s\n", ok ? "ok" : "failed",
                    static_cast<const char*>(names[index].fn_str()));
        std::fflush(stdout);
        if (!ok)
            ++failures;
        return true;
    };
    RunBatch(files, callbacks);
    return failures == 0 ? 0 : 1;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(ConsoleApp);

int main(int argc, char** argv)
{
    // The toolkit is started with no arguments of ours.
    wxAppConsole* app = ConsoleApp::Start("pixmora-bench", argv[0]);
    if (!app)
        return 1;
    delete wxLog::SetActiveTarget(new wxLogStderr);

    // Parsed after start-up: the file-name converter is the toolkit's then.
    Request request;
    int result = 2;
    switch (ParseArguments(argc, argv, request))
    {
    case Parsed::Run:
        result = request.batch ? RunBatchCommand(request) : Run(request);
        break;
    case Parsed::Help:
        std::fputs(Usage, stdout);
        result = 0;
        break;
    case Parsed::UsageError:
        std::fputs(Usage, stderr);
        break;
    }

    ConsoleApp::Stop(app);
    return result;
}
