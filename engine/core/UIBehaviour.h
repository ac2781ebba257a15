#pragma once

#include "engine/core/ThreadPoolJobWithProgress.h"

namespace qm::eng
{

/** The user-interface questions the engine asks its host program. */
class UIBehaviour
{
public:
    virtual ~UIBehaviour() = default;

    /** Runs the job to completion on the calling thread. */
    virtual void runTaskWithProgressBar (ThreadPoolJobWithProgress&);
};

} // namespace qm::eng
