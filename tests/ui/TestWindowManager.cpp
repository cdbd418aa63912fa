#include "tests/ui/TestWindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{

int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

/// The window that property of on names, or None; a window gone meanwhile
/// is an error the caller's handler ignores.
Window WindowProperty(Display* display, Window on, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window value = None;
    if (XGetWindowProperty(display, on, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        value = *reinterpret_cast<Window*>(data);
    if (data != nullptr)
        XFree(data);
    return value;
}

/// True when the root window names a check window that names itself back:
/// how a window manager following the common hints says it runs.
bool WindowManagerRuns(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const Window child = WindowProperty(display, DefaultRootWindow(display), check);
    if (child == None)
        return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    const bool runs = WindowProperty(display, child, check) == child;
    XSync(display, False);
    XSetErrorHandler(previous);
    return runs;
}

} // namespace

TestWindowManager::TestWindowManager()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        m_problem = "no display to manage";
        return;
    }
    if (WindowManagerRuns(display))
    {
        XCloseDisplay(display);
        return;
    }

    char path[] = "/tmp/pixmora-jwmrc-XXXXXX";
    const int fd = mkstemp(path);
    const char config[] = "<?xml version=\"1.0\"?>\n<JWM/>\n";
    if (fd < 0 || write(fd, config, sizeof config - 1) != ssize_t(sizeof config - 1))
        m_problem = std::string("no configuration file for jwm: ") + std::strerror(errno);
    if (fd >= 0)
    {
        close(fd);
        m_configPath = path;
    }

    if (m_problem.empty())
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("jwm"), const_cast<char*>("-f"), path, nullptr};
        const int failed = posix_spawnp(&m_pid, "jwm", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
        {
            m_pid = -1;
            m_problem = std::string("jwm could not be started: ") + std::strerror(failed);
        }
    }

    // Ready once it says so; a few seconds at most even on a busy machine.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m_problem.empty() && !WindowManagerRuns(display))
    {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_pid = -1;
            m_problem = "jwm ended before it managed the display";
        }
        else if (std::chrono::steady_clock::now() > giveUp)
        {
            m_problem = "jwm did not manage the display within 10 s";
        }
        else
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    XCloseDisplay(display);
}

TestWindowManager::~TestWindowManager()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (!m_configPath.empty())
        std::remove(m_configPath.c_str());
}
