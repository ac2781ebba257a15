#include "engine/devices/AudioThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm::eng
{
bool raiseAudioThread() noexcept
{
    // Already real-time (the server is): its clients' threads are where they should be.
    if (sched_getscheduler (0) != SCHED_OTHER)
        return true;

    // A low real-time slot is above every ordinary thread and below the server's own.
    sched_param param {};
    param.sched_priority = sched_get_priority_min (SCHED_RR) + 9;

    if (pthread_setschedparam (pthread_self(), SCHED_RR, &param) == 0)
        return true;

    constexpr int raisedNice = -11;
    const auto thread = (id_t) syscall (SYS_gettid);
    return setpriority (PRIO_PROCESS, thread, raisedNice) == 0;
}
} // namespace qm::eng
