#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace qm::test
{
/** Starts a server program (the arguments begin with its name) as a child of this test process that
    goes when the process does, also when it dies (it is sent SIGTERM, so it ends cleanly): its input
    and output go to /dev/null, so it never holds ctest's output pipe, and of this process's
    descriptors only the one given (if any) is passed on, as descriptor 3. The child's pid, or -1. */
pid_t startServerProcess (const std::string& path, const std::vector<std::string>& arguments, int passedAsThree = -1);
} // namespace qm::test
