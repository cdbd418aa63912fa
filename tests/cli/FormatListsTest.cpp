// The lists of formats written by hand for people (the README, the manual
// page, the bash completion) name what the format table holds: a format
// added to the table fails here until they say so too.

#include "codecs/ImageFormat.h"
#include "job/OutputFormat.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string SourceFile(const char* path)
{
    return ReadFileBytes(wxString::FromUTF8(PIXMORA_SOURCE_DIR "/") + path);
}

TEST(FormatLists, TheManualPageTheCompletionAndTheReadmeNameEveryFormat)
{
    const std::string readme = SourceFile("README.md");
    const std::string manual = SourceFile("data/cli/pixmora-resize.1.in");
    const std::string completion = SourceFile("data/cli/pixmora-resize.bash-completion");
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());

    // Both documents list what a folder offers, as the help prints it.
    const std::string extensions = ReadableExtensionList().utf8_string();
    EXPECT_NE(manual.find(extensions), std::string::npos) << extensions;
    EXPECT_NE(readme.find(extensions.substr(0, extensions.find(" .png"))), std::string::npos);

    const std::size_t formatWords = completion.find("--format)");
    ASSERT_NE(formatWords, std::string::npos);
    const std::string completed =
        completion.substr(formatWords, completion.find(";;", formatWords) - formatWords);
    for (const ImageFormatInfo& info : ImageFormats())
    {
        SCOPED_TRACE(info.displayName);
        EXPECT_NE(readme.find(info.displayName), std::string::npos);
        if (!info.writes)
            continue;
        const std::string word = std::string(" ") + info.word;
        EXPECT_NE(completed.find(word), std::string::npos) << "completion lacks" << word;
        EXPECT_NE(manual.find(std::string("\\fB") + info.word + "\\fR"), std::string::npos)
            << "manual page lacks " << info.word;
    }
}

} // namespace
