#include "platform/WriteAll.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace
{

std::atomic<int> g_interruptions{0};

extern "C" void CountInterruption(int) noexcept
{
    ++g_interruptions;
}

/// Installs a SIGUSR1 handler without SA_RESTART, so that a blocked write
/// it interrupts fails with EINTR, and puts the old one back.
class InterruptingSignal
{
public:
    InterruptingSignal()
    {
        struct sigaction action = {};
        action.sa_handler = CountInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &m_previous);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_previous, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction m_previous = {};
};

/// Fills the pipe whose write end is fd until it holds no more, leaving fd
/// blocking; what went in is appended to filled.
void FillPipe(int fd, std::string& filled)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ASSERT_EQ(::fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
    const std::string chunk(4096, 'f');
    for (;;)
    {
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        if (written <= 0)
            break;
        filled.append(chunk, 0, static_cast<std::size_t>(written));
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(fd, F_SETFL, flags), 0);
}

TEST(WriteAll, GoesOnAfterASignalInterruptsABlockedWrite)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::string expected;
    FillPipe(ends[1], expected);
    std::string data;
    for (int i = 0; i < 200000; ++i)
        data += static_cast<char>('a' + i % 26);
    expected += data;

    InterruptingSignal signal;
    g_interruptions = 0;
    std::atomic<bool> finished{false};
    bool written = false;
    std::thread writer(
        [&]
        {
            written = WriteAll(ends[1], data.data(), data.size());
            finished = true;
        });
    // The pipe is full: the writer is blocked in its first write by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    std::string received;
    for (bool last = false; !last;)
    {
        last = finished;
        char buffer[65536];
        ssize_t count;
        while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<std::size_t>(count));
        if (!last)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    ::close(ends[0]);
    ::close(ends[1]);

    EXPECT_EQ(g_interruptions, 1);
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST(WriteAll, ReportsAWriteThatFails)
{
    struct Case
    {
        const char* path;
        int flags;
        int error;
    };
    const Case cases[] = {
        {"/dev/full", O_WRONLY, ENOSPC},
        // A descriptor open for reading only.
        {"/dev/null", O_RDONLY, EBADF},
    };
    const std::string data(10000, 'x');
    for (const Case& test : cases)
    {
        const int fd = ::open(test.path, test.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << test.path;
        errno = 0;
        EXPECT_FALSE(WriteAll(fd, data.data(), data.size())) << test.path;
        EXPECT_EQ(errno, test.error) << test.path;
        ::close(fd);
    }
}

} // namespace
