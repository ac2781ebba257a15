#include "audio/ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm
{
void lowerThreadPriority()
{
    // On Linux each thread has its own nice value; the scheduler JUCE uses for normal threads has
    // only one priority level, so the nice value is the only way to step below normal.
    constexpr int belowNormalStep = 5;
    constexpr int lowestNice = 19;

    const auto thread = (id_t) syscall (SYS_gettid);

    errno = 0;
    const auto processNice = getpriority (PRIO_PROCESS, (id_t) getpid());
    const auto threadNice = getpriority (PRIO_PROCESS, thread);

    if (errno != 0)
        return;

    const auto target = std::min (processNice + belowNormalStep, lowestNice);

    if (threadNice < target)
        setpriority (PRIO_PROCESS, thread, target);
}
} // namespace qm
