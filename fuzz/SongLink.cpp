// Fuzzing only: a pasted song link.
#include "fuzz/FuzzInput.h"

#include "prep/SongLink.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    qm::songlink::parse (qm::fuzz::textOf (data, size));
    return 0;
}
