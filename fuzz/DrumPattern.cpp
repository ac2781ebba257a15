// Fuzzing only: a drum pattern's stored text, read, written back and played.
#include "fuzz/FuzzInput.h"

#include "drums/DrumPattern.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (const auto pattern = qm::DrumPattern::fromText (qm::fuzz::textOf (data, size)))
    {
        qm::DrumPattern::fromText (pattern->toText());
        pattern->expand (64.0, 1);
    }

    return 0;
}
