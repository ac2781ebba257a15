/*
 * Drives a job by calling it again until it stops asking for more.
 */
#include "app/QuillmereUIBehaviour.h"

namespace qm
{
void QuillmereUIBehaviour::runTaskWithProgressBar (eng::ThreadPoolJobWithProgress& job)
{
    while (job.runJob() == eng::ThreadPoolJobWithProgress::jobNeedsRunningAgain)
    {
    }
}
} // namespace qm
