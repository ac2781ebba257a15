#include "audio/PassiveWorkers.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace qm
{
void ensurePassiveOpenMpWorkers (char** argv)
{
    constexpr const char* policy = "OMP_WAIT_POLICY";

    if (std::getenv (policy) != nullptr || argv == nullptr)
        return;

    // By its own path, so that the process keeps its name ("exe" otherwise).
    char path[PATH_MAX] {};
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);

    if (length <= 0)
        return;

    setenv (policy, "passive", 1);
    execv (path, argv);
    // Still here: the workers keep libgomp's default (a short spin, then sleep), and all else runs.
}
} // namespace qm
