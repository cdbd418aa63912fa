#include "platform/StandardStreams.h"

#include <fcntl.h>
#include <unistd.h>

void OpenClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        // open takes the lowest free descriptor: this very one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > 2)
            ::close(opened);
    }
}
