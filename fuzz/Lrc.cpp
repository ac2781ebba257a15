// Fuzzing only: an LRC lyrics file, read and written back.
#include "fuzz/FuzzInput.h"

#include "prep/Lrc.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto lines = qm::lyrics::parseLrc (qm::fuzz::textOf (data, size));
    qm::lyrics::parseLrc (qm::lyrics::toLrc (lines));
    return 0;
}
