#pragma once

namespace qm
{
/** Makes the OpenMP workers of the recogniser (ggml's, through libgomp) sleep while they wait
    instead of spinning on a core. libgomp reads its wait policy once, when it is loaded with the
    program, so a program started without OMP_WAIT_POLICY sets it to "passive" and starts itself
    again in its place (same process, same arguments) before it does anything else. Returns only
    when the policy is already set, or when the program could not be started again. */
void ensurePassiveOpenMpWorkers (char** argv);
} // namespace qm
