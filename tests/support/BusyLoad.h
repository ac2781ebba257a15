#pragma once

#include <sys/types.h>

#include <vector>

namespace qm::test
{
/** Other work loading the machine: busy processes, a number for every core, from construction to
    destruction, which ends each of them by its pid. They run at normal priority, as a user's other
    programs do. */
class BusyLoad
{
public:
    explicit BusyLoad (int perCore = 3);
    ~BusyLoad();

    int size() const noexcept   { return (int) pids.size(); }

private:
    std::vector<pid_t> pids;

    BusyLoad (const BusyLoad&) = delete;
    BusyLoad& operator= (const BusyLoad&) = delete;
};
} // namespace qm::test
