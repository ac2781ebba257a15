/*
 * Joins progress reporting and the cancel check in one callback.
 */
#include "karaoke/KaraokeJob.h"

namespace qm
{
std::function<bool (float)> KaraokeJob::progressFunction()
{
    return [this] (float fraction)
    {
        progress.store (fraction);
        return ! cancel.load();
    };
}
} // namespace qm
