/*
 * Runs a job's steps back to back, blocking until it reports finished.
 */
#include "engine/core/UIBehaviour.h"

namespace qm::eng
{

void UIBehaviour::runTaskWithProgressBar (ThreadPoolJobWithProgress& job)
{
    while (job.runJob() == ThreadPoolJobWithProgress::jobNeedsRunningAgain)
    {
    }
}

} // namespace qm::eng
