/*
 * Reads /proc to describe live processes: the children of a process, its start time, its command
 * line, whether it catches a signal, and how many threads a user runs. Every query reads its /proc
 * text afresh through ReadText, so each answer reflects the moment of the call. A process that has
 * gone away reads as empty text, which gives a zero, empty or false answer. ChildrenOf and
 * ThreadsOfUser walk every numeric /proc entry.
 */
#include "tests/cli/ProcessTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace
{

using DirCloser = int (*)(DIR*);

std::unique_ptr<DIR, DirCloser> OpenFolder(const std::string& path)
{
    // closedir is the deleter, so the handle is closed on every return; a failed opendir yields a
    // null pointer that callers test.
    return std::unique_ptr<DIR, DirCloser>(::opendir(path.c_str()), &::closedir);
}

/// The numeric entries of a /proc folder.
std::vector<long> NumericEntries(const std::string& path)
{
    std::vector<long> numbers;
    const auto folder = OpenFolder(path);
    if (!folder)
        return numbers;
    while (const dirent* entry = ::readdir(folder.get()))
    {
        char* end = nullptr;
        // Keeps only names that strtol reads wholly as a number, e.g. "123"; "self", "." and
        // "123x" are dropped.
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0')
            numbers.push_back(number);
    }
    return numbers;
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// The value after "name:" in a /proc status text, or -1.
long StatusField(const std::string& status, const std::string& name)
{
    // A newline before both the text and the key anchors the match at a line start, so "Pid" does
    // not match inside "PPid:" or "TracerPid:", and the first line still matches.
    const std::string key = "\n" + name + ":";
    const std::size_t at = ("\n" + status).find(key);
    if (at == std::string::npos)
        return -1;
    // at indexes the prefixed copy, so in status it is the key's first letter; skipping the name
    // and the colon reaches the value, and strtol skips the tab before it.
    return std::strtol(status.c_str() + at + name.size() + 1, nullptr, 10);
}

} // namespace

std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (long pid : NumericEntries("/proc"))
    {
        // The command name in parentheses may hold spaces and parentheses.
        const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        // The last ')' ends the command name even when the name holds ')'; the state letter and
        // parent pid (fields 3 and 4) follow it.
        const std::size_t close = stat.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos &&
            std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(static_cast<pid_t>(pid));
    }
    return children;
}

unsigned long long StartTimeOf(pid_t pid)
{
    // Field 22; the command name in parentheses may hold spaces.
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The text after ')' starts at field 3, so the count starts at 3 and stops at 22; a shorter
    // text returns 0.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return std::strtoull(field.c_str(), nullptr, 10);
    return 0;
}

std::vector<std::string> CommandLineOf(pid_t pid)
{
    std::vector<std::string> words;
    std::istringstream text(ReadText("/proc/" + std::to_string(pid) + "/cmdline"));
    std::string word;
    // cmdline separates words with NUL bytes; an empty file gives no words.
    while (std::getline(text, word, '\0'))
        words.push_back(word);
    return words;
}

bool CatchesSignal(pid_t pid, int signal)
{
    const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\nSigCgt:");
    if (at == std::string::npos)
        return false;
    // SigCgt is a hexadecimal mask in which bit n-1 stands for signal n, so SIGINT (2) tests bit
    // 1; the 8 skips the newline and "SigCgt:".
    const unsigned long long caught = std::strtoull(status.c_str() + at + 8, nullptr, 16);
    return (caught >> (signal - 1)) & 1;
}

int ThreadsOfUser(uid_t uid)
{
    int threads = 0;
    for (long pid : NumericEntries("/proc"))
    {
        const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
        // A missing Threads line reads as -1, counted as 0.
        if (StatusField(status, "Uid") == static_cast<long>(uid))
            threads += static_cast<int>(std::max(StatusField(status, "Threads"), 0L));
    }
    return threads;
}
