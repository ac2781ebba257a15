#include "audio/PassiveWorkers.h"

#include <cstdlib>
#include <unistd.h>

namespace qm
{
void ensurePassiveOpenMpWorkers (char** argv)
{
    constexpr const char* policy = "OMP_WAIT_POLICY";

    if (std::getenv (policy) != nullptr || argv == nullptr)
        return;

    setenv (policy, "passive", 1);
    execv ("/proc/self/exe", argv);
    // Still here: the workers keep libgomp's default (a short spin, then sleep), and all else runs.
}
} // namespace qm
