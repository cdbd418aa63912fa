#pragma once

#include <sys/types.h>

#include <string>

/// A window manager on the test's display for as long as this lives, unless
/// one manages it already: without one, nothing maximises a window. The one
/// started here is jwm with an empty configuration (no tray, nothing run).
class TestWindowManager
{
public:
    TestWindowManager();
    ~TestWindowManager();
    TestWindowManager(const TestWindowManager&) = delete;
    TestWindowManager& operator=(const TestWindowManager&) = delete;

    /// Empty once a window manager manages the display; otherwise why not.
    const std::string& Problem() const { return m_problem; }

private:
    pid_t m_pid = -1;
    std::string m_configPath;
    std::string m_problem;
};
