#pragma once

#include "engine/core/UIBehaviour.h"

namespace qm
{
/** Runs the engine's long jobs (renders, measurements) to completion on the calling thread, showing
    nothing. */
class QuillmereUIBehaviour final : public eng::UIBehaviour
{
public:
    QuillmereUIBehaviour() = default;

    void runTaskWithProgressBar (eng::ThreadPoolJobWithProgress&) override;
};
} // namespace qm
