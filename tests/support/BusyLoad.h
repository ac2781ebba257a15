#pragma once

#include <sys/types.h>

#include <vector>

namespace qm::test
{
/** Other work loading the machine: busy processes, three for every core, from construction to
    destruction, which ends each of them by its pid. They run at normal priority, as a user's other
    programs do. The test command may run several tests that load the machine side by side, naming
    how many in QM_TEST_BUSY_TOGETHER: each then starts its share, so the machine holds three a core
    in all, as when one runs alone. */
class BusyLoad
{
public:
    BusyLoad();
    ~BusyLoad();

    int size() const noexcept   { return (int) pids.size(); }

private:
    std::vector<pid_t> pids;

    BusyLoad (const BusyLoad&) = delete;
    BusyLoad& operator= (const BusyLoad&) = delete;
};
} // namespace qm::test
